"""Bounded waits: each fails naming what it waited for."""

import time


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
