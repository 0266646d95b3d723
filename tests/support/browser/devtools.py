"""The DevTools protocol: one WebSocket to the browser."""

import json
import time

import websocket

from .waits import WaitFailed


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
