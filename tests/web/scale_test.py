"""The render scale while the show plays: a new window or pixel ratio changes
it between frames without a frame cut, cleared or lost; a scale the graphics
cannot make is given up once; the scale=N setting is kept within the limits."""

import browser

# Frames at show times 0.25 s apart (the stepped clock); the change comes
# while the show waits to draw frame HELD. The frames from HELD - 1 on are
# grabbed and compared with the same frames drawn at 640x480 undisturbed.
FPS = 4
HELD = 6
GRABBED = list(range(HELD - 1, HELD + 5))
# A frame drawn finer, averaged back to 640x480, measured 46 to 49 dB from
# the one drawn at 640x480; a frame cut short or cleared drops far below.
SAME_PICTURE_DB = 35.0


def gl_stub(renderbuffer_limit=None, storage_limit=None):
    """A script run before the page's own: WebGL 2 reporting a smaller MAX_RENDERBUFFER_SIZE,
    or leaving renderbuffers larger than `storage_limit` empty (as a GL out of memory would:
    their framebuffer is incomplete)."""
    parts = ["(() => { const gl = WebGL2RenderingContext.prototype;"]
    if renderbuffer_limit:
        parts.append(f" const get = gl.getParameter; gl.getParameter = function(name) {{"
                     f" return name === this.MAX_RENDERBUFFER_SIZE ? {renderbuffer_limit} : get.call(this, name); }};")
    if storage_limit:
        parts.append(f" const storage = gl.renderbufferStorage; gl.renderbufferStorage = function(t, f, w, h) {{"
                     f" const big = w > {storage_limit} || h > {storage_limit};"
                     f" return storage.call(this, t, f, big ? 0 : w, big ? 0 : h); }};")
    parts.append(" })()")
    return "".join(parts)


class ScaleTest(browser.BrowserTestCase):
    @classmethod
    def setUpClass(cls):
        cls.start(browser.page_folder())

    def open_page(self, query, size=browser.WINDOW, ratio=1, script=None):
        """A stepped page of the show, closed at the end of the subtest's loop turn by the caller."""
        page = self.new_page(keep=False)
        self.metrics(page, size, ratio)
        if script:
            page.before_load(script)
        page.navigate(f"{self.server.url}?test=1&fps={FPS}&autostart=1{query}")
        return page

    def metrics(self, page, size, ratio):
        page.call("Emulation.setDeviceMetricsOverride",
                  {"width": size[0], "height": size[1], "deviceScaleFactor": ratio, "mobile": False})

    def grabs(self, page, frames):
        """{frame: (width, height, rgb)} of the grabbed frames."""
        return {j: browser.png_rgb(browser.data_url_png(page.evaluate(f"tusse.grabs[{j}]"))) for j in frames}

    def said(self, page, fragment):
        return [text for level, text in page.console if level == "info" and fragment in text]

    def test_a_new_screen_changes_the_scale_between_frames(self):
        # (window and pixel ratio before, after, settings, (render scale, canvas) before, after).
        # The last: a forced scale kept while its canvas, which the frame was drawn on at its
        # own size, shrinks.
        cases = [(((800, 600), 1), ((800, 600), 2), "", (1, [640, 480]), (2, [1600, 1200])),
                 (((640, 480), 2), ((800, 600), 1), "", (2, [1280, 960]), (1, [640, 480])),
                 (((640, 480), 2), ((800, 600), 1), "&scale=2", (2, [1280, 960]), (2, [800, 600]))]
        grab = f"&grab={','.join(map(str, GRABBED))}"
        page = self.open_page(grab + "&scale=1")
        try:
            page.wait_for(f"window.tusse && Object.keys(tusse.grabs).length >= {len(GRABBED)}",
                          browser.READY_TIMEOUT, "the frames drawn at 640x480")
            reference = self.grabs(page, GRABBED)
        finally:
            page.close()
        for before, after, settings, (render, canvas), (new_render, new_canvas) in cases:
            with self.subTest(before=before, after=after, settings=settings):
                page = self.open_page(grab + settings, *before)
                try:
                    page.wait_for("window.tussePage && window.tusseScreen", 10, "the page's scripts")
                    # The new screen alone changes the scale: slow frames on a busy
                    # machine would fall back too (the play test sees to that).
                    page.evaluate("tusseScreen.paceLimit = () => Infinity, 0")
                    page.frames_hold(f"tusse.frames === {HELD}")
                    page.frames_held(browser.READY_TIMEOUT, f"frame {HELD - 1}")
                    self.assertEqual(page.evaluate("[tusse.scale.render, [canvas.width, canvas.height]]"),
                                     [render, canvas])
                    self.metrics(page, *after)
                    page.wait_for(f"innerWidth === {after[0][0]} && devicePixelRatio === {after[1]}", 10,
                                  "the new window")
                    # Past the browser's next rendering, which brings the page its events.
                    page.evaluate("new Promise(done => requestAnimationFrame(() => requestAnimationFrame(() => done(0))))")
                    # Until the next frame, the last one stays, stretched to the new window.
                    self.assertEqual(page.evaluate("[canvas.width, canvas.height]"), canvas)
                    _, _, rgb = browser.png_rgb(page.screenshot("#canvas"))
                    self.assertGreater(browser.spread(rgb), 3, "the new window cleared the picture")
                    page.frames_release()
                    page.wait_for(f"Object.keys(tusse.grabs).length >= {len(GRABBED)} && tusse.frames > {HELD + 8}",
                                  30, "frames after the change")
                    # At once: the stepped show runs on a quarter second a frame, and
                    # reaches its end within seconds, while the grabs below are read.
                    _, _, rgb = browser.png_rgb(page.screenshot("#canvas"))
                    self.assertGreater(browser.spread(rgb), 3, "no picture after the change")
                    self.assertEqual(page.evaluate("[tusse.scale.render, [canvas.width, canvas.height]]"),
                                     [new_render, new_canvas])
                    grabs = self.grabs(page, GRABBED)
                    self.assertEqual([grabs[j][:2] for j in GRABBED],
                                     [(640 * (render if j < HELD else new_render),
                                       480 * (render if j < HELD else new_render)) for j in GRABBED])
                    for j in GRABBED:
                        width, height, rgb = grabs[j]
                        value = browser.psnr(browser.shrink(rgb, width, height, width // 640), reference[j][2])
                        self.assertGreater(value, SAME_PICTURE_DB, f"frame {j} is not the picture it should be")
                    # Said when the scale changed, and only then.
                    self.assertEqual(len(self.said(page, "drawing the frames at")),
                                     (render > 1) + (new_render != render))
                    self.assertEqual(page.problems(allowed=browser.READ_BACK), [])
                finally:
                    page.close()

    def test_a_scale_the_graphics_cannot_make_is_given_up_once(self):
        # (window, pixel ratio, settings, the largest renderbuffer the GL makes, the scales it
        # refuses, the scale it settles at).
        cases = [((800, 600), 1, "&scale=4", 1500, [4], 2),
                 ((640, 480), 2, "", 1000, [2], 1)]
        for size, ratio, settings, largest, refused, settled in cases:
            with self.subTest(settings=settings, size=size, ratio=ratio):
                page = self.open_page(f"&grab=30{settings}", size, ratio, gl_stub(storage_limit=largest))
                try:
                    page.wait_for("window.tusse && tusse.grabs[30]", browser.READY_TIMEOUT, "frame 30")
                    self.assertEqual(page.evaluate("tusse.scale.render"), settled)
                    self.assertEqual(browser.png_rgb(browser.data_url_png(page.evaluate("tusse.grabs[30]")))[:2],
                                     (640 * settled, 480 * settled))
                    # Each refusal once, not at every frame after it.
                    said = self.said(page, "could not make")
                    self.assertEqual([text.split(" of ")[1].split(" ")[0] for text in said],
                                     [f"{640 * n}x{480 * n}" for n in refused], said)
                    _, _, rgb = browser.png_rgb(page.screenshot("#canvas"))
                    self.assertGreater(browser.spread(rgb), 3, "no picture at the scale given up to")
                    self.assertEqual(page.problems(allowed=browser.READ_BACK), [])
                finally:
                    page.close()

    def test_the_scale_setting_is_kept_within_the_limits(self):
        # (settings, MAX_RENDERBUFFER_SIZE as reported, render scale): 4096 pixels each way at
        # most, and what the GL says; a scale that is not a power of two is not taken. A forced
        # scale is never given up for the frame times.
        cases = [("&scale=8", None, 4),
                 ("&scale=4", 1500, 2),
                 ("&scale=3", None, 1)]
        for settings, limit, render in cases:
            with self.subTest(settings=settings, limit=limit):
                page = self.open_page(f"&grab=8{settings}", script=gl_stub(renderbuffer_limit=limit))
                try:
                    page.wait_for("window.tusseScreen", 10, "the page's scripts")
                    page.evaluate("tusseScreen.paceFrames = 4, tusseScreen.paceLimit = () => 0, 0")
                    page.wait_for("window.tusse && tusse.grabs[8] && tusse.frames > 12", browser.READY_TIMEOUT,
                                  "frame 8")
                    self.assertEqual(page.evaluate("[tusse.scale.render, tusse.scale.economy]"), [render, False])
                    self.assertEqual(browser.png_rgb(browser.data_url_png(page.evaluate("tusse.grabs[8]")))[:2],
                                     (640 * render, 480 * render))
                    self.assertEqual(page.problems(allowed=browser.READ_BACK), [])
                finally:
                    page.close()


if __name__ == "__main__":
    browser.main()
