"""The page in headless Chromium, driven over the DevTools protocol.

A static server on 127.0.0.1 (a secure context, so the page gets its
AudioWorklet), one browser with SwiftShader's WebGL 2, and pages (tabs) in it.
Every wait is bounded and fails with what it was waiting for; the browser and
the server are always stopped, also when a test fails half way.
"""

import atexit
import base64
import functools
import http.server
import json
import math
import operator
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse
import zlib

import websocket

CHROMIUM = os.environ.get("TUSSE_WEB_CHROMIUM", "chromium-headless-shell")
WINDOW = (800, 600)
# Page settings under test: WebGL 2 on SwiftShader is slow, data comes from
# the local server; a page that takes longer than this to get ready is broken.
READY_TIMEOUT = 60.0
# Chromium's note on reading a frame back for a grab, which is no fault of the page.
READ_BACK = ("GPU stall due to ReadPixels",)


class WaitFailed(AssertionError):
    pass


def wait_until(probe, timeout, what, interval=0.05):
    """probe() until it returns something true; fails naming `what` and the last value."""
    deadline = time.monotonic() + timeout
    value = None
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise WaitFailed(f"gave up after {timeout:.0f} s waiting for {what} (last seen: {value!r})")
        time.sleep(interval)


# ---- static server ----

class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript",
                      ".json": "application/json"}

    def __init__(self, *args, server_of, **kwargs):
        self.server_of = server_of
        super().__init__(*args, **kwargs)

    def log_message(self, *args):
        pass

    def do_GET(self):
        path = urllib.parse.unquote(self.path.split("?")[0].lstrip("/"))
        hold = self.server_of.holds.get(path)
        if hold is not None:
            hold.asked.set()
            hold.released.wait(60)
        stall = self.server_of.stalls.get(path.split("/")[-1])
        if stall is None and self.headers.get("Range"):
            self._range(path)
            return
        if stall is None:
            super().do_GET()
            return
        # The headers and the first bytes, then nothing until the test ends.
        with open(os.path.join(self.directory, path), "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", self.guess_type(path))
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body[:stall])
        self.wfile.flush()
        self.server_of.stalled.wait(120)

    def _range(self, path):
        """A part of the file (bytes=START-END, either left out), as a video element asks."""
        found = re.fullmatch(r"bytes=(\d*)-(\d*)", self.headers["Range"].strip())
        file_path = os.path.join(self.directory, path)
        if not found or not os.path.isfile(file_path) or found.groups() == ("", ""):
            super().do_GET()
            return
        size = os.path.getsize(file_path)
        first, last = found.groups()
        start = size - int(last) if first == "" else int(first)
        end = size - 1 if first == "" or last == "" else min(int(last), size - 1)
        if max(start, 0) >= size or end < start:
            self.send_response(416)
            self.send_header("Content-Range", f"bytes */{size}")
            self.end_headers()
            return
        start = max(start, 0)
        with open(file_path, "rb") as f:
            f.seek(start)
            body = f.read(end - start + 1)
        self.send_response(206)
        self.send_header("Content-Type", self.guess_type(path))
        self.send_header("Content-Range", f"bytes {start}-{end}/{size}")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the video has what it wanted

    def guess_type(self, path):
        kind = self.server_of.types.get(urllib.parse.unquote(str(path)).split("/")[-1])
        return kind or super().guess_type(path)

    def end_headers(self):
        # Each test sees the files as they are now, never a cached copy.
        self.send_header("Cache-Control", "no-store")
        for name, value in self.server_of.headers.items():
            self.send_header(name, value)
        super().end_headers()


class Server:
    """http.server on a free port of 127.0.0.1, serving `root`, in a thread of this process.

    hold(path) keeps the answer for that file back until release(path), so
    that a test can act while the page is still loading. `headers` go with
    every answer; `types` (file name -> Content-Type) and `stalls` (file name
    -> bytes sent before the answer stops, until close()) are set by tests."""

    def __init__(self, root, headers=None):
        self.root = root
        self.holds = {}
        self.headers = dict(headers or {})
        self.types = {}
        self.stalls = {}
        self.stalled = threading.Event()
        handler = functools.partial(_QuietHandler, directory=str(root), server_of=self)
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.httpd.daemon_threads = True
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}/"
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    class _Hold:
        def __init__(self):
            self.asked, self.released = threading.Event(), threading.Event()

    def hold(self, path):
        self.holds[path] = self._Hold()

    def wait_asked(self, path, timeout):
        if not self.holds[path].asked.wait(timeout):
            raise WaitFailed(f"the page did not ask for {path} within {timeout:.0f} s")

    def release(self, path):
        self.holds.pop(path).released.set()

    def close(self):
        for hold in self.holds.values():
            hold.released.set()
        self.stalled.set()
        self.httpd.shutdown()
        self.httpd.server_close()
        self.thread.join(5)


# ---- DevTools protocol ----

class Connection:
    """One WebSocket to the browser; commands for a page carry its session id."""

    def __init__(self, url):
        self.ws = websocket.create_connection(url, timeout=10, suppress_origin=True,
                                              enable_multithread=False)
        self.next_id = 0
        self.listeners = {}  # session id -> callable(method, params)

    def close(self):
        try:
            self.ws.close()
        except Exception:
            pass

    def _dispatch(self, message):
        listener = self.listeners.get(message.get("sessionId"))
        if listener and "method" in message:
            listener(message["method"], message.get("params", {}))

    def pump(self, seconds):
        """Takes in events for this long."""
        deadline = time.monotonic() + seconds
        while (left := deadline - time.monotonic()) > 0:
            if self._receive(left) is None:
                return

    def _receive(self, timeout):
        self.ws.settimeout(max(timeout, 0.001))
        try:
            message = json.loads(self.ws.recv())
        except websocket.WebSocketTimeoutException:
            return None
        except (websocket.WebSocketConnectionClosedException, ConnectionError) as error:
            raise AssertionError(f"the browser's DevTools connection closed (did it crash?): {error}") from None
        self._dispatch(message)
        return message

    def call(self, method, params=None, session=None, timeout=30.0):
        self.next_id += 1
        request = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            request["sessionId"] = session
        self.ws.send(json.dumps(request))
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise WaitFailed(f"no answer to {method} within {timeout:.0f} s")
            message = self._receive(left)
            if message is not None and message.get("id") == self.next_id:
                if "error" in message:
                    raise RuntimeError(f"{method}: {message['error']}")
                return message.get("result", {})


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


class Page:
    """One tab: navigation, script, real input, console and screenshots."""

    def __init__(self, browser, target, session, worker=False):
        self.browser = browser
        self.connection = browser.connection
        self.target = target
        self.session = session
        self.console = []  # (level, text) of every console message, exception and log entry
        self.requests = {}  # request id -> {"url", "bytes" (of the body so far), "status"}, once network_watch()
        self.connection.listeners[session] = self._event
        for domain in ("Page", "Runtime", "Log", "Network"):
            self.call(f"{domain}.enable")
        # The page's service worker would answer from its copies what a test
        # serves otherwise: only the tests of it let it.
        self.call("Network.setBypassServiceWorker", {"bypass": not worker})
        self.call("Emulation.setDeviceMetricsOverride",
                  {"width": WINDOW[0], "height": WINDOW[1], "deviceScaleFactor": 1, "mobile": False})
        # Frames and audio of this tab run as in a tab in front.
        self.call("Emulation.setFocusEmulationEnabled", {"enabled": True})
        self.call("Page.bringToFront")

    def _event(self, method, params):
        if method == "Runtime.consoleAPICalled":
            text = " ".join(str(a.get("value", a.get("description", a.get("type"))))
                            for a in params.get("args", []))
            self.console.append((params.get("type"), text))
        elif method == "Runtime.exceptionThrown":
            details = params.get("exceptionDetails", {})
            text = details.get("exception", {}).get("description") or details.get("text")
            self.console.append(("exception", text))
        elif method == "Inspector.targetCrashed":
            self.console.append(("exception", "the page's renderer crashed"))
        elif method == "Network.requestWillBeSent":
            self.requests[params["requestId"]] = {"url": params["request"]["url"], "bytes": 0, "status": None,
                                                  "type": params.get("type"),
                                                  "initiator": params.get("initiator", {}).get("type")}
        elif method == "Network.responseReceived" and params["requestId"] in self.requests:
            self.requests[params["requestId"]]["status"] = params["response"]["status"]
        elif method == "Network.dataReceived" and params["requestId"] in self.requests:
            self.requests[params["requestId"]]["bytes"] += params["dataLength"]
        elif method == "Log.entryAdded":
            entry = params.get("entry", {})
            self.console.append((entry.get("level"), f"{entry.get('text')} {entry.get('url', '')}".strip()))

    def call(self, method, params=None, timeout=30.0):
        return self.connection.call(method, params, self.session, timeout)

    def close(self):
        try:
            self.connection.call("Target.closeTarget", {"targetId": self.target}, timeout=10)
        finally:
            self.connection.listeners.pop(self.session, None)

    def network_watch(self, bytes_per_second=None, latency_ms=0):
        """Records the page's requests from here on (self.requests); with `bytes_per_second`,
        the network is throttled to that and `latency_ms`."""
        self.requests.clear()
        if bytes_per_second:
            self.call("Network.emulateNetworkConditions",
                      {"offline": False, "latency": latency_ms, "downloadThroughput": bytes_per_second,
                       "uploadThroughput": bytes_per_second})

    def before_load(self, script):
        """Runs `script` in each document this page loads from now on, before the page's own."""
        self.call("Page.addScriptToEvaluateOnNewDocument", {"source": script})

    # The page's GL context's WEBGL_lose_context, as a JS expression. A lost
    # context gives out no extensions: gl_lose keeps it for gl_restore.
    GL_LOSER = "document.getElementById('canvas').getContext('webgl2').getExtension('WEBGL_lose_context')"

    def gl_lose(self):
        """Takes the page's GL context away, as a browser would."""
        self.evaluate(f"window.tusseGlLoser = {self.GL_LOSER}, tusseGlLoser.loseContext(), 0")

    def gl_restore(self):
        """Gives it back; returns performance.now() of that moment."""
        return self.evaluate("tusseGlLoser.restoreContext(), performance.now()")

    def frames_hold(self, condition):
        """Once `condition` (a JS expression) holds as the show waits for its next frame, the show
        waits on until frames_release(): what the page does between two frames can be looked at.
        Once a page."""
        self.evaluate("(() => { const wait = tussePage.frameWait.bind(tussePage);"
                      " tussePage.frameWait = function(wake) {"
                      f" if (!window.tusseHeld && ({condition})) window.tusseHeld = () => (wait(wake), 0);"
                      " else wait(wake); }; })(), 0")

    def frames_held(self, timeout, what):
        self.wait_for("!!window.tusseHeld", timeout, what)

    def frames_release(self):
        self.evaluate("tusseHeld()")

    def navigate(self, url):
        self.console.clear()
        result = self.call("Page.navigate", {"url": url})
        if result.get("errorText"):
            raise AssertionError(f"navigating to {url}: {result['errorText']}")

    def evaluate(self, expression, timeout=30.0):
        """The expression's value (JSON-able), promises awaited; a thrown error fails the test."""
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": True}, timeout)
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            text = details.get("exception", {}).get("description") or details.get("text")
            raise AssertionError(f"evaluating {expression!r}: {text}")
        return result["result"].get("value")

    def wait_for(self, expression, timeout, what=None, interval=0.1):
        """Polls a JS expression until it is truthy; returns its value."""
        return wait_until(lambda: self.evaluate(expression), timeout, what or expression, interval)

    def wait_state(self, state, timeout):
        seen = []

        def probe():
            seen.append(self.state())
            return seen[-1] == state
        try:
            wait_until(probe, timeout, f'tusse.state "{state}"')
        except WaitFailed as failure:
            raise WaitFailed(f"{failure}; state was {seen[-1]!r}, dialog {self.evaluate('window.tusse && tusse.dialog')!r},"
                             f" console {self.problems()!r}") from None

    def state(self):
        return self.evaluate("window.tusse ? tusse.state : undefined")

    def sleep(self, seconds):
        """Waits, taking in console events meanwhile."""
        self.connection.pump(seconds)

    def center_of(self, selector):
        rect = self.evaluate(
            f"(() => {{ const e = document.querySelector({json.dumps(selector)});"
            " if (!e) return null; const r = e.getBoundingClientRect();"
            " return [r.left + r.width / 2, r.top + r.height / 2, r.width, r.height]; })()")
        if not rect or rect[2] <= 0 or rect[3] <= 0:
            raise AssertionError(f"{selector} is not on the page (or has no size): {rect}")
        return rect[0], rect[1]

    def click(self, x, y):
        """A real left click, which the browser takes as a user gesture."""
        for kind in ("mouseMoved", "mousePressed", "mouseReleased"):
            self.call("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y, "button": "left",
                                                   "buttons": 0 if kind == "mouseReleased" else 1,
                                                   "clickCount": 0 if kind == "mouseMoved" else 1})

    def click_on(self, selector):
        self.click(*self.center_of(selector))

    KEYS = {"Escape": ("Escape", 27), "Enter": ("Enter", 13), " ": ("Space", 32), "Tab": ("Tab", 9),
            "ArrowLeft": ("ArrowLeft", 37), "ArrowUp": ("ArrowUp", 38), "ArrowRight": ("ArrowRight", 39),
            "ArrowDown": ("ArrowDown", 40), "Home": ("Home", 36), "End": ("End", 35), "PageUp": ("PageUp", 33),
            "PageDown": ("PageDown", 34), ",": ("Comma", 188), ".": ("Period", 190), "?": ("Slash", 191),
            **{c: (f"Key{c.upper()}", ord(c.upper())) for c in "fjklm"},
            **{str(d): (f"Digit{d}", 48 + d) for d in range(10)}}

    def press(self, key):
        code, key_code = self.KEYS[key]
        for kind in ("keyDown", "keyUp"):
            params = {"type": kind, "key": key, "code": code, "windowsVirtualKeyCode": key_code,
                      "nativeVirtualKeyCode": key_code}
            if kind == "keyDown" and len(key) == 1:
                params["text"] = key
            self.call("Input.dispatchKeyEvent", params)

    def screenshot(self, selector=None):
        """A PNG of the viewport, or of the element's box."""
        params = {"format": "png"}
        if selector:
            box = self.evaluate(
                f"(() => {{ const r = document.querySelector({json.dumps(selector)})"
                ".getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; })()")
            params["clip"] = {"x": box[0], "y": box[1], "width": box[2], "height": box[3], "scale": 1}
        return base64.b64decode(self.call("Page.captureScreenshot", params, timeout=60)["data"])

    def problems(self, allowed=()):
        """Console errors, warnings and exceptions, less those with an allowed fragment."""
        return [(level, text) for level, text in self.console
                if level in ("error", "warning", "assert", "exception")
                and not any(fragment in text for fragment in allowed)]


class BrowserTestCase(unittest.TestCase):
    """Tests that share one static server and one browser, both stopped when the class is done."""

    @classmethod
    def start(cls, root, headers=None):
        cls.server = Server(root, headers)
        cls.addClassCleanup(cls.server.close)
        cls.browser = Browser()
        cls.addClassCleanup(cls.browser.close)

    @classmethod
    def start_folders(cls, prefix, lacking=(), headers=None):
        """The server on a scratch root that holds the page as "whole/" and, for each of the
        page's file names in `lacking`, "no-NAME/": the page less that file."""
        cls.folder = page_folder()
        cls.files = page_files(cls.folder)
        cls.root = tempfile.TemporaryDirectory(prefix=prefix)
        cls.addClassCleanup(cls.root.cleanup)
        os.symlink(os.path.abspath(cls.folder), os.path.join(cls.root.name, "whole"))
        for name in lacking:
            folder = os.path.join(cls.root.name, "no-" + name)
            os.mkdir(folder)
            for entry in os.listdir(cls.folder):
                if entry != cls.files["files"][name]["path"]:
                    os.symlink(os.path.abspath(os.path.join(cls.folder, entry)), os.path.join(folder, entry))
        cls.start(cls.root.name, headers)

    def new_page(self, keep=True, worker=False):
        """A tab, closed when the test ends (unless `keep` is false: then the caller closes it)."""
        page = self.browser.new_page(worker)
        if keep:
            self.addCleanup(page.close)
        return page


# ---- pictures ----

def png_rgb(data):
    """(width, height, RGB bytes top row first) of an 8-bit, non-interlaced PNG."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, idat, header = 8, [], None
    while pos < len(data):
        length = int.from_bytes(data[pos:pos + 4], "big")
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = body
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
    width, height = int.from_bytes(header[0:4], "big"), int.from_bytes(header[4:8], "big")
    depth, colour, interlace = header[8], header[9], header[12]
    channels = {0: 1, 2: 3, 4: 2, 6: 4}.get(colour)
    if depth != 8 or channels is None or interlace:
        raise ValueError(f"PNG kind not read here: depth {depth}, colour {colour}, interlace {interlace}")
    raw = zlib.decompress(b"".join(idat))
    stride = width * channels
    rows, previous = [], bytes(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        if kind == 1:
            for i in range(channels, stride):
                line[i] = (line[i] + line[i - channels]) & 255
        elif kind == 2:
            line = bytearray((a + b) & 255 for a, b in zip(line, previous))
        elif kind == 3:
            for i in range(stride):
                left = line[i - channels] if i >= channels else 0
                line[i] = (line[i] + ((left + previous[i]) >> 1)) & 255
        elif kind == 4:
            for i in range(stride):
                a = line[i - channels] if i >= channels else 0
                b = previous[i]
                c = previous[i - channels] if i >= channels else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        elif kind != 0:
            raise ValueError(f"PNG filter {kind}")
        rows.append(bytes(line))
        previous = line
    pixels = b"".join(rows)
    if channels == 3:
        return width, height, pixels
    if channels == 4:
        rgb = bytearray(width * height * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = pixels[0::4], pixels[1::4], pixels[2::4]
        return width, height, bytes(rgb)
    grey = pixels[0::channels]
    rgb = bytearray(width * height * 3)
    rgb[0::3] = rgb[1::3] = rgb[2::3] = grey
    return width, height, bytes(rgb)


def data_url_png(url):
    prefix = "data:image/png;base64,"
    if not url or not url.startswith(prefix):
        raise AssertionError(f"not a PNG data URL: {str(url)[:40]!r}")
    return base64.b64decode(url[len(prefix):])


def psnr(a, b):
    """Peak signal-to-noise ratio of two equal-sized byte strings, in dB (inf when equal)."""
    if len(a) != len(b):
        raise ValueError(f"sizes differ: {len(a)} and {len(b)}")
    squares = [d * d for d in range(256)]
    total = sum(squares[abs(x - y)] for x, y in zip(a, b))
    if total == 0:
        return math.inf
    return 10 * math.log10(255.0 * 255.0 * len(a) / total)


def shrink(rgb, width, height, factor):
    """The picture `factor` times smaller each way, each block of factor x factor pixels averaged."""
    if factor == 1:
        return rgb
    narrow, stride, area = width // factor, 3 * width, factor * factor
    out = bytearray(narrow * (height // factor) * 3)
    for y in range(height // factor):
        rows = [rgb[(y * factor + dy) * stride:(y * factor + dy + 1) * stride] for dy in range(factor)]
        for c in range(3):
            sums = [area // 2] * narrow
            for row in rows:
                for dx in range(factor):
                    sums = list(map(operator.add, sums, row[3 * dx + c:3 * narrow * factor:3 * factor]))
            out[3 * y * narrow + c:3 * (y + 1) * narrow:3] = bytes(total // area for total in sums)
    return bytes(out)


def spread(rgb):
    """Standard deviation of the bytes: about 0 for a blank picture."""
    sample = rgb[::7]
    mean = sum(sample) / len(sample)
    return math.sqrt(sum((v - mean) ** 2 for v in sample) / len(sample))


# ---- running ----

def page_folder():
    """The page folder the test was given (TUSSE_WEB_PAGE), which must hold the page."""
    folder = os.environ.get("TUSSE_WEB_PAGE", "")
    if not os.path.isfile(os.path.join(folder, "index.html")):
        raise unittest.SkipTest(f"no page in {folder!r}: build the web preset's web_page target")
    return folder


def page_files(folder):
    """index.html's list of the page's files: {"files": {name: {"path", "bytes"}}, "data": [names]}."""
    with open(os.path.join(folder, "index.html"), encoding="utf-8") as f:
        found = re.search(r'<script id="tusse-files" type="application/json">(.*?)</script>', f.read(), re.S)
    if not found:
        raise AssertionError(f"{folder}/index.html has no list of files")
    return json.loads(found.group(1))


def shell_paths(folder):
    """The hashed paths of the scripts and style sheet index.html asks for itself."""
    with open(os.path.join(folder, "index.html"), encoding="utf-8") as f:
        return re.findall(r'<(?:script src|link rel="stylesheet" href)="([^"]+)"', f.read())


def page_path(folder, name):
    """Where the page keeps `name` (tusse.js, vazov.tmp, ...): its hashed path."""
    return page_files(folder)["files"][name]["path"]


def lay_out_page(target, leave_out=(), archive=True):
    """A page laid out in `target` as the web build lays out its own (page_layout.cmake), from
    the program the web build made and the release stage less the stage-relative names in
    `leave_out`; without `archive` the stage's vazov.tmp is left out too, so that the loose
    data/ is what the page serves."""
    names = {key: os.environ.get(f"TUSSE_WEB_{key}", "") for key in ("STAGE", "PROGRAM", "SHELL", "LAYOUT")}
    if not all(names.values()) or not os.path.isdir(names["STAGE"]):
        raise unittest.SkipTest(f"no release stage or web program to lay out a page from: {names}")
    stage = tempfile.mkdtemp(prefix="tusse-web-stage-")
    try:
        skip = set(leave_out) | (set() if archive else {"vazov.tmp"})
        for name in ["vazov.tmp"] + [os.path.relpath(os.path.join(parent, f), names["STAGE"])
                                     for parent, _, files in os.walk(os.path.join(names["STAGE"], "data"))
                                     for f in files]:
            source = os.path.join(names["STAGE"], name)
            if name in skip or not os.path.exists(source):
                continue
            os.makedirs(os.path.dirname(os.path.join(stage, name)), exist_ok=True)
            os.symlink(source, os.path.join(stage, name))
        run = subprocess.run(["cmake", f"-DSHELL={names['SHELL']}", f"-DSTAGE={stage}",
                              f"-DPROGRAM={names['PROGRAM']}", f"-DPAGE={target}", "-P", names["LAYOUT"]],
                             stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
        if run.returncode != 0:
            raise AssertionError(f"laying out {target} failed: {run.stderr[-2000:]}")
    finally:
        shutil.rmtree(stage, ignore_errors=True)
    return target


def main():
    """unittest's main, with exit code 77 (ctest's SKIP_RETURN_CODE) when everything was skipped."""
    # A terminated run stops at once like Ctrl+C does (unittest would take an
    # exit as one more error and go on); the browsers close at exit.
    signal.signal(signal.SIGTERM, signal.default_int_handler)
    program = unittest.main(exit=False, verbosity=2)
    result = program.result
    if result.skipped and result.testsRun <= len(result.skipped) and result.wasSuccessful():
        sys.exit(77)
    sys.exit(0 if result.wasSuccessful() else 1)
