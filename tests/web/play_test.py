"""The page while the show plays and after it: the keys that start it and
those that do not, the end, the screen's pixels, the test settings' bounds
and a GL context that the browser takes away and gives back."""

import browser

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
# A frame drawn after the render scale has followed the screen (frame 0 is
# drawn before the show's first messages).
GRABBED = 3


def odd_blocks(rgb, width, height):
    """The share of the picture's 2x2 blocks whose pixels are not all alike."""
    odd = 0
    for y in range(0, height - 1, 2):
        row, below = rgb[3 * y * width:3 * (y + 1) * width], rgb[3 * (y + 1) * width:3 * (y + 2) * width]
        for x in range(0, 3 * (width - 1), 6):
            pixel = row[x:x + 3]
            if pixel != row[x + 3:x + 6] or pixel != below[x:x + 3] or pixel != below[x + 3:x + 6]:
                odd += 1
    return odd / ((width // 2) * (height // 2))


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

    def test_the_screen_is_in_device_pixels_and_the_frame_drawn_at_them(self):
        # (window, pixel ratio, settings, the picture's size in device pixels, whole, render scale,
        # filtered). Where twice the frame fits, it is drawn at the largest power of two of that;
        # below it the canvas holds the frame as it is, and the browser filters it. A forced
        # scale 1 shows the layer's whole pixels.
        cases = [((800, 600), 1, "", (800, 600), 1, 1, True),
                 ((800, 600), 2, "", (1600, 1200), 2, 2, True),
                 ((700, 960), 2, "", (1400, 1050), 2, 2, True),
                 ((640, 480), 2, "", (1280, 960), 2, 2, False),
                 ((640, 480), 2, "&scale=1", (1280, 960), 2, 1, False)]
        for size, ratio, settings, device, whole, render, filtered in cases:
            with self.subTest(size=size, ratio=ratio, settings=settings):
                # One show at a time: SwiftShader has the processor to itself.
                page = self.open_page(f"?test=1&fps=4&autostart=1&grab={GRABBED}{settings}", size, ratio, keep=False)
                try:
                    self.check_screen(page, ratio, device, whole, render, filtered)
                finally:
                    page.close()

    def check_screen(self, page, ratio, device, whole, render, filtered):
        page.wait_for(f"window.tusse && tusse.frames > {GRABBED} && tusse.grabs[{GRABBED}]", browser.READY_TIMEOUT,
                      "stepped frames")
        scale = page.evaluate("tusse.scale")
        shown = page.evaluate("(() => { const c = document.getElementById('canvas'), r = c.getBoundingClientRect();"
                              " return [c.width, c.height, r.width, r.height]; })()")
        held = list(device) if whole > 1 else [640, 480]
        self.assertEqual((scale["shown"], scale["whole"], scale["render"], scale["filtered"]),
                         (list(device), whole, render, filtered))
        self.assertEqual(shown[:2], held)
        self.assertAlmostEqual(shown[2] * ratio, device[0], delta=1)
        self.assertAlmostEqual(shown[3] * ratio, device[1], delta=1)
        # Frames are taken as drawn.
        width, height, _ = browser.png_rgb(browser.data_url_png(page.evaluate(f"tusse.grabs[{GRABBED}]")))
        self.assertEqual((width, height), (640 * render, 480 * render))
        # The screen as the browser shows it, in device pixels, the control bar off it.
        page.evaluate("document.getElementById('bar').hidden = true")
        width, height, rgb = browser.png_rgb(page.screenshot("#canvas"))
        self.assertEqual((width, height), device)
        self.assertGreater(browser.spread(rgb), 3, "the screen holds no picture")
        if filtered:
            return
        odd = odd_blocks(rgb, width, height)
        if render == whole:
            # Drawn at the screen's pixels: finer than its 2x2 blocks.
            self.assertGreater(odd, 0.2, "the frame was enlarged, not drawn at device pixels")
        else:
            # Whole pixels: each 2x2 block of the screen is one pixel of the frame.
            self.assertEqual(odd, 0, "pixels were filtered where whole pixels fit")

    def test_frames_that_miss_the_refreshes_fall_back_to_the_browsers_filtering(self):
        page = self.open_page("?test=1&fps=4&autostart=1", (800, 600), 2)
        page.wait_for("window.tusseScreen", 10, "the page's scripts")
        # Judged every 10 presents; first as if each came in time, then as if none did.
        page.evaluate("tusseScreen.paceFrames = 10, tusseScreen.paceLimit = () => Infinity, 0")
        page.wait_for("window.tusse && tusse.frames > 25", browser.READY_TIMEOUT, "stepped frames")
        self.assertEqual(page.evaluate("[canvas.width, tusse.scale.render, tusse.scale.economy]"), [1600, 2, False])
        page.frames_hold("tusseScreen.economy")
        page.evaluate("tusseScreen.paceLimit = () => 0, 0")
        page.frames_held(20, "the fallback")
        # Until the next frame, the last one drawn for device pixels stays on the screen.
        self.assertEqual(page.evaluate("[canvas.width, canvas.height]"), [1600, 1200])
        _, _, rgb = browser.png_rgb(page.screenshot("#canvas"))
        self.assertGreater(browser.spread(rgb), 3, "the fallback cleared the picture")
        # For good, even when the frames would come in time again.
        page.evaluate("tusseScreen.paceLimit = () => Infinity, 0")
        frames = page.evaluate("tussePage.grabList = [tusse.frames], tusse.frames")
        page.frames_release()
        page.wait_for(f"tusse.frames > {frames + 25} && tusse.grabs[{frames}]", 30, "frames after the fallback")
        self.assertEqual(page.evaluate("[canvas.width, canvas.height, tusse.scale.whole, tusse.scale.render,"
                                       " tusse.scale.economy]"), [640, 480, 1, 1, True])
        grab = browser.png_rgb(browser.data_url_png(page.evaluate(f"tusse.grabs[{frames}]")))
        self.assertEqual(grab[:2], (640, 480), "the first frame after the fallback is not drawn at 640x480")
        self.assertGreater(browser.spread(grab[2]), 3, "the first frame after the fallback is blank")
        width, height, rgb = browser.png_rgb(page.screenshot("#canvas"))
        self.assertEqual((width, height), (1600, 1200), "the canvas no longer fills its place")
        self.assertGreater(browser.spread(rgb), 3, "blank after the fallback")
        said = [text for level, text in page.console if "miss the screen" in text]
        self.assertEqual(len(said), 1, f"the fallback is said once: {said}")
        self.assertEqual(page.problems(allowed=browser.READ_BACK), [])

    def test_grab_keeps_a_bounded_number_of_checked_frames(self):
        asked = ",".join(map(str, range(0, 40))) + ",-1,x,1e3,99999999,3"
        page = self.open_page(f"?test=1&fps=4&autostart=1&grab={asked}")
        page.wait_for("window.tusse && tusse.frames > 24", browser.READY_TIMEOUT, "stepped frames")
        self.assertEqual(page.evaluate("tussePage.grabList"), list(range(GRAB_LIMIT)))
        self.assertEqual(sorted(map(int, page.evaluate("Object.keys(tusse.grabs)"))), list(range(GRAB_LIMIT)))

    def test_a_lost_gl_context_comes_back_with_the_picture_and_the_sound_plays_on(self):
        # Drawn at render scale 2: the frame and the show's targets come back at their sizes.
        page = self.open_page("", (640, 480), 2)
        page.wait_state("ready", browser.READY_TIMEOUT)
        page.click(*page.center_of("#canvas"))
        page.wait_for("tusse.frames > 5 && tusse.showTime() > 2", 20, "play")
        self.assertEqual(page.evaluate("tusse.scale.render"), 2)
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
        self.assertEqual(page.evaluate("tusse.scale.render"), 2, "the scale was given up while the GL was away")
        self.assertEqual(page.problems(allowed=("WebGL", "CONTEXT_LOST")), [])


if __name__ == "__main__":
    browser.main()
