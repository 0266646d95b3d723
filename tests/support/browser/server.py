"""The static server the page is loaded from."""

import functools
import http.server
import os
import re
import threading
import urllib.parse

from .waits import WaitFailed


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
