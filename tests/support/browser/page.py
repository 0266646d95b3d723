"""One tab of the browser and what a test does in it."""

import base64
import json

from .waits import WaitFailed, wait_until

WINDOW = (800, 600)
# Page settings under test: WebGL 2 on SwiftShader is slow, data comes from
# the local server; a page that takes longer than this to get ready is broken.
READY_TIMEOUT = 60.0
# Chromium's note on reading a frame back for a grab, which is no fault of the page.
READ_BACK = ("GPU stall due to ReadPixels",)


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
