"""The browser: headless Chromium with SwiftShader's WebGL 2."""

import atexit
import os
import shutil
import subprocess
import tempfile

from .devtools import Connection
from .page import WINDOW, Page
from .waits import wait_until

CHROMIUM = os.environ.get("TUSSE_WEB_CHROMIUM", "chromium-headless-shell")


class Browser:
    """chromium-headless-shell with SwiftShader; close() kills it and removes its profile."""

    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="tusse-web-chromium-")
        self.log = open(os.path.join(self.profile, "chromium.log"), "wb")
        self.process = subprocess.Popen(
            [CHROMIUM, "--no-sandbox", "--use-angle=swiftshader", "--enable-unsafe-swiftshader",
             "--remote-debugging-port=0", f"--user-data-dir={self.profile}",
             f"--window-size={WINDOW[0]},{WINDOW[1]}",
             # Timers and frames of a page that is not in front stay at full rate.
             "--disable-background-timer-throttling", "--disable-renderer-backgrounding",
             "--disable-backgrounding-occluded-windows",
             "--no-first-run", "--mute-audio", "about:blank"],
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT,
            start_new_session=True)
        self.connection = None
        # Also when the test is ended by a signal or an error outside unittest.
        atexit.register(self.close)
        try:
            port_file = os.path.join(self.profile, "DevToolsActivePort")

            def endpoint():
                if self.process.poll() is not None:
                    raise AssertionError(f"{CHROMIUM} exited with {self.process.returncode} at start")
                try:
                    with open(port_file) as f:
                        lines = f.read().split("\n")
                except FileNotFoundError:
                    return None
                return lines if len(lines) >= 2 and lines[1] else None

            port, path = wait_until(endpoint, 30, f"{port_file} from {CHROMIUM}")[:2]
            self.connection = Connection(f"ws://127.0.0.1:{port.strip()}{path.strip()}")
        except BaseException:
            self.close()
            raise

    def new_page(self, worker=False):
        """A tab; with `worker`, the page's service worker answers its requests."""
        target = self.connection.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = self.connection.call("Target.attachToTarget",
                                       {"targetId": target, "flatten": True})["sessionId"]
        return Page(self, target, session, worker)

    def close(self):
        if self.connection:
            self.connection.close()
            self.connection = None
        if self.process.poll() is None:
            try:
                os.killpg(self.process.pid, 9)
            except ProcessLookupError:
                pass
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            pass
        self.log.close()
        shutil.rmtree(self.profile, ignore_errors=True)
