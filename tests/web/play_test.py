"""The page while the show plays and after it: the keys that start it and
those that do not, the end, the screen's pixels, the test settings' bounds
and a GL context that the browser takes away and gives back."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402

# (key event fields, what it is): keys that are the browser's or the system's.
NOT_STARTING = [
    ({"key": "Control", "code": "ControlLeft", "windowsVirtualKeyCode": 17}, "Control alone"),
    ({"key": "Shift", "code": "ShiftLeft", "windowsVirtualKeyCode": 16}, "Shift alone"),
    ({"key": "r", "code": "KeyR", "windowsVirtualKeyCode": 82, "modifiers": 2}, "Ctrl+R"),
    ({"key": "F12", "code": "F12", "windowsVirtualKeyCode": 123}, "F12"),
    ({"key": "Tab", "code": "Tab", "windowsVirtualKeyCode": 9}, "Tab"),
]
# The picture is back on the first frame drawn after the context is; a
# second is what a viewer would call a glitch rather than a failure.
GL_BACK_MS = 1000
# The grab setting keeps this many frames at most (page.js's grabLimit).
GRAB_LIMIT = 16


class PlayTest(browser.BrowserTestCase):
    @classmethod
    def setUpClass(cls):
        cls.start(browser.page_folder())

    def open_page(self, query="", size=browser.WINDOW, ratio=1, keep=True):
        """A page of the show; kept open until the test ends, unless the caller closes it."""
        page = self.new_page(keep)
        if (size, ratio) != (browser.WINDOW, 1):
            page.call("Emulation.setDeviceMetricsOverride",
                      {"width": size[0], "height": size[1], "deviceScaleFactor": ratio, "mobile": False})
        page.navigate(self.server.url + query)
        return page

    def key(self, page, fields):
        for kind in ("rawKeyDown", "keyUp"):
            page.call("Input.dispatchKeyEvent", {"type": kind, **fields})

    def test_only_a_real_start_starts_and_escape_before_it_is_dropped(self):
        page = self.open_page()
        page.wait_state("ready", browser.READY_TIMEOUT)
        for fields, what in NOT_STARTING:
            self.key(page, fields)
            page.sleep(0.2)
            self.assertEqual(page.state(), "ready", f"{what} started the show")
        self.assertIsNone(page.evaluate("tusse.clickTime"))
        # Often pressed to leave fullscreen; there is no show to end yet.
        page.press("Escape")
        page.click(*page.center_of("#canvas"))
        page.wait_for("tusse.frames > 10 && tusse.showTime() > 1", 20, "the show to play on")
        self.assertEqual(page.state(), "running")
        self.assertIsNone(page.evaluate("tusse.dialog"))
        self.assertEqual(page.problems(), [])

    def test_the_end_shows_the_last_picture_and_play_again(self):
        page = self.open_page()
        page.wait_state("ready", browser.READY_TIMEOUT)
        page.click(*page.center_of("#canvas"))
        page.wait_for("tusse.frames > 5 && tusse.showTime() > 1", 20, "frames after the click")
        page.press("Escape")
        page.wait_state("dialog", 10)
        page.click_on("#tusse-dialog-ok")
        page.wait_state("ended", 10)
        self.assertEqual(page.evaluate("tusse.exitCode"), 0)
        self.assertIn("the end", page.evaluate("document.getElementById('end').innerText"))
        _, _, picture = browser.png_rgb(page.screenshot("#canvas"))
        self.assertGreater(browser.spread(picture), 3, "the screen went blank at the end")
        # A click on the picture starts nothing; "play again" loads the page anew.
        page.click(*page.center_of("#canvas"))
        page.sleep(0.3)
        self.assertEqual(page.state(), "ended")
        page.click_on("#again")
        page.wait_state("ready", browser.READY_TIMEOUT)
        self.assertEqual(page.problems(), [])

    def test_the_screen_is_in_device_pixels_and_whole_pixels_repeat(self):
        # (window, pixel ratio, the picture's size in device pixels, whole, filtered). Below
        # twice the frame the canvas holds the frame as it is, and the browser filters it.
        cases = [((800, 600), 1, (800, 600), 1, True),
                 ((800, 600), 2, (1600, 1200), 2, True),
                 ((700, 960), 2, (1400, 1050), 2, True),
                 ((640, 480), 2, (1280, 960), 2, False)]
        for size, ratio, device, whole, filtered in cases:
            with self.subTest(size=size, ratio=ratio):
                # One show at a time: SwiftShader has the processor to itself.
                page = self.open_page("?fps=4&autostart=1", size, ratio, keep=False)
                try:
                    self.check_screen(page, ratio, device, whole, filtered)
                finally:
                    page.close()

    def check_screen(self, page, ratio, device, whole, filtered):
        page.wait_for("window.tusse && tusse.frames > 2", browser.READY_TIMEOUT, "stepped frames")
        scale = page.evaluate("tusse.scale")
        shown = page.evaluate("(() => { const c = document.getElementById('canvas'), r = c.getBoundingClientRect();"
                              " return [c.width, c.height, r.width, r.height]; })()")
        held = list(device) if whole > 1 else [640, 480]
        self.assertEqual((scale["shown"], scale["whole"], scale["filtered"]), (list(device), whole, filtered))
        self.assertEqual(shown[:2], held)
        self.assertAlmostEqual(shown[2] * ratio, device[0], delta=1)
        self.assertAlmostEqual(shown[3] * ratio, device[1], delta=1)
        # The screen as the browser shows it, in device pixels, the button off it.
        page.evaluate("document.getElementById('fullscreen').hidden = true")
        width, height, rgb = browser.png_rgb(page.screenshot("#canvas"))
        self.assertEqual((width, height), device)
        self.assertGreater(browser.spread(rgb), 3, "the screen holds no picture")
        if filtered:
            return
        # Whole pixels: each 2x2 block of the screen is one pixel of the frame.
        odd = sum(rgb[i] != rgb[j]
                  for y in range(0, height, 2) for x in range(0, width, 2)
                  for i in range(3 * (y * width + x), 3 * (y * width + x) + 3)
                  for j in (i + 3, i + 3 * width, i + 3 * width + 3))
        self.assertEqual(odd, 0, "pixels were filtered where whole pixels fit")

    def test_frames_that_miss_the_refreshes_fall_back_to_the_browsers_filtering(self):
        page = self.open_page("?fps=4&autostart=1", (800, 600), 2)
        page.wait_for("window.tusseScreen", 10, "the page's scripts")
        # Judged every 10 presents; first as if each came in time, then as if none did.
        page.evaluate("tusseScreen.paceFrames = 10, tusseScreen.paceLimit = () => Infinity, 0")
        page.wait_for("window.tusse && tusse.frames > 25", browser.READY_TIMEOUT, "stepped frames")
        self.assertEqual(page.evaluate("[canvas.width, tusse.scale.economy]"), [1600, False])
        page.evaluate("tusseScreen.paceLimit = () => 0, 0")
        page.wait_for("tusse.scale.economy", 20, "the fallback")
        frames = page.evaluate("tusse.frames")
        page.wait_for(f"tusse.frames > {frames + 2}", 20, "frames after the fallback")
        self.assertEqual(page.evaluate("[canvas.width, canvas.height, tusse.scale.whole]"), [640, 480, 1])
        width, height, rgb = browser.png_rgb(page.screenshot("#canvas"))
        self.assertEqual((width, height), (1600, 1200), "the canvas no longer fills its place")
        self.assertGreater(browser.spread(rgb), 3, "blank after the fallback")

    def test_grab_keeps_a_bounded_number_of_checked_frames(self):
        asked = ",".join(map(str, range(0, 40))) + ",-1,x,1e3,99999999,3"
        page = self.open_page(f"?fps=4&autostart=1&grab={asked}")
        page.wait_for("window.tusse && tusse.frames > 24", browser.READY_TIMEOUT, "stepped frames")
        self.assertEqual(page.evaluate("tussePage.grabList"), list(range(GRAB_LIMIT)))
        self.assertEqual(sorted(map(int, page.evaluate("Object.keys(tusse.grabs)"))), list(range(GRAB_LIMIT)))

    def test_a_lost_gl_context_comes_back_with_the_picture_and_the_sound_plays_on(self):
        page = self.open_page()
        page.wait_state("ready", browser.READY_TIMEOUT)
        page.click(*page.center_of("#canvas"))
        page.wait_for("tusse.frames > 5 && tusse.showTime() > 2", 20, "play")
        audio_before = page.evaluate("tusse.audioFrames")
        page.gl_lose()
        page.wait_for("tusse.glLost", 5, "webglcontextlost")
        page.sleep(0.5)
        self.assertEqual(page.state(), "running")
        restored = page.gl_restore()
        back = page.wait_for("tusse.glBackTime", 5, "a frame after the restore")
        print(f"\npicture back {back - restored:.0f} ms after the context")
        self.assertLess(back - restored, GL_BACK_MS)
        page.sleep(0.3)
        _, _, picture = browser.png_rgb(page.screenshot("#canvas"))
        self.assertGreater(browser.spread(picture), 3, "blank after the restore")
        self.assertGreater(page.evaluate("tusse.audioFrames"), audio_before + 44100 * 0.5, "the sound stopped")
        self.assertFalse(page.evaluate("tusse.glLost"))
        self.assertEqual(page.problems(allowed=("WebGL", "CONTEXT_LOST")), [])


if __name__ == "__main__":
    browser.main()
