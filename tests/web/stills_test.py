"""The page on a stepped clock (frame j at show time j/4) against the native
capture program's frames of the same data: WebGL 2 through the layer on
SwiftShader against the driver's GL on llvmpipe."""

import os
import shutil
import subprocess
import tempfile
import time
import unittest

import browser

FPS = 4
# (show time, what): desktop stills, one of each kind of drawing: the loading
# picture, the particles, the subtracted title, the feedback chain and the
# deformed, lit sphere with its glows. The sphere makes the stepped run about
# 200 frames long (some 20 s on SwiftShader); later stills would add more.
STILLS = [
    (0.0, "loading picture over the cloud"),
    (10.0, "particles in black fog"),
    (18.0, "title subtracted at half strength"),
    (30.0, "feedback with the added picture"),
    (51.25, "wobbling sphere, mip glows, bars, flash"),
]
# The page draws at render scale 1 (its frames 640x480, as the capture's at
# its default size): the stills compare like with like, one rasterisation
# against the other. A frame drawn finer and averaged back would measure the
# finer drawing as well as the layer.
SETTINGS = f"?test=1&fps={FPS}&autostart=1&scale=1"
# As for the layer on the desktop: below 35 dB a difference can be seen when
# the two pictures are flipped between. WebGL 2 on SwiftShader against the
# driver's GL on llvmpipe measured 56 to 70 dB on these and 46 dB on the
# sphere; a misplaced or mis-blended layer drops to 15-25 dB.
THRESHOLD_DB = 35.0


class StillsTest(browser.BrowserTestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = browser.page_folder()
        capture = os.environ.get("TUSSE_WEB_CAPTURE", "")
        if not os.access(capture, os.X_OK):
            raise unittest.SkipTest(f"no capture program at {capture!r}: build the release preset"
                                    " (or set the cache entry TUSSE_WEB_CAPTURE)")
        cls.work = tempfile.mkdtemp(prefix="tusse-web-stills-")
        cls.addClassCleanup(shutil.rmtree, cls.work, True)
        last = max(seconds for seconds, _ in STILLS)
        # The stage the page was laid out from: the same data as the page serves.
        stage = os.environ.get("TUSSE_WEB_STAGE", "")
        run = subprocess.run([capture, "--stage", stage, "--fps", str(FPS), "--from", "0",
                              "--to", str(last + 1.0 / FPS), "--out", os.path.join(cls.work, "desktop")],
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, timeout=300)
        if run.returncode != 0:
            raise AssertionError(f"{capture} failed ({run.returncode}): {run.stderr.decode()[-2000:]}")
        cls.start(cls.folder)

    def test_stepped_stills_match_the_native_capture(self):
        frames = [round(seconds * FPS) for seconds, _ in STILLS]
        page = self.new_page()
        page.navigate(f"{self.server.url}{SETTINGS}&grab={','.join(map(str, frames))}")
        # No gesture: the stepped page starts by itself.
        page.wait_for("window.tusse && tusse.frames > 0", browser.READY_TIMEOUT, "the first stepped frame")
        # SwiftShader draws a few frames a second at the worst.
        started = time.monotonic()
        page.wait_for(f"Object.keys(tusse.grabs).length >= {len(frames)}", max(frames) / 2 + 30,
                      f"grabs of frames {frames}")
        print(f"\n{max(frames) + 1} stepped frames in {time.monotonic() - started:.1f} s")
        self.assertEqual(page.evaluate("tusse.state"), "running")

        self.assertEqual(self.compare(page, zip(STILLS, frames)), [], f"stills below {THRESHOLD_DB} dB")
        self.assertEqual(page.problems(), [])

    def test_after_a_lost_gl_context_the_stills_match_again(self):
        # Lost at 11 s and given back two frames later; the frames from 13 s on
        # are drawn on the remade objects (the particles, then the title with
        # its textures).
        after = [(13.0, "particles after the context came back"), (18.0, "title, textures uploaded anew")]
        frames = [round(seconds * FPS) for seconds, _ in after]
        page = self.new_page()
        page.navigate(f"{self.server.url}{SETTINGS}&grab={','.join(map(str, frames))}")
        page.wait_for("window.tusse && tusse.frames > 0", browser.READY_TIMEOUT, "the first stepped frame")
        page.evaluate(f"(() => {{ const lose = {page.GL_LOSER}; (function watch() {{"
                      f" if (tusse.frames >= {11 * FPS} && !tusse.lostAt) {{ tusse.lostAt = tusse.frames; lose.loseContext(); }}"
                      f" if (tusse.frames >= {11 * FPS + 2} && !tusse.restoredAt) {{ tusse.restoredAt = tusse.frames; lose.restoreContext(); }}"
                      " if (!tusse.restoredAt) requestAnimationFrame(watch); })(); })()")
        page.wait_for(f"Object.keys(tusse.grabs).length >= {len(frames)}", max(frames) / 2 + 30,
                      f"grabs of frames {frames}")
        lost, restored = page.evaluate("[tusse.lostAt, tusse.restoredAt]")
        print(f"\ncontext lost at frame {lost}, given back at frame {restored}")
        self.assertLess(lost, restored)
        self.assertLess(restored, min(frames), "the context came back too late for the stills")
        self.assertEqual(self.compare(page, zip(after, frames)), [], f"stills below {THRESHOLD_DB} dB")
        self.assertEqual(page.problems(allowed=("WebGL", "CONTEXT_LOST")), [])

    def compare(self, page, stills):
        """The stills ((seconds, what), frame) of the page below the threshold against the desktop's."""
        failures = []
        for (seconds, what), j in stills:
            width, height, page_rgb = browser.png_rgb(browser.data_url_png(page.evaluate(f"tusse.grabs[{j}]")))
            self.assertEqual((width, height), (640, 480), f"frame {j}")
            path = os.path.join(self.work, "desktop", f"frame_{j:06d}.png")
            with open(path, "rb") as f:
                self.assertEqual(browser.png_rgb(f.read())[:2], (640, 480), path)
                f.seek(0)
                desktop_rgb = browser.png_rgb(f.read())[2]
            value = browser.psnr(page_rgb, desktop_rgb)
            print(f"still {seconds:6.2f} s (frame {j:3d})  {value:7.2f} dB  {what}")
            if value < THRESHOLD_DB:
                failures.append(f"{seconds} s ({what}): {value:.2f} dB")
        return failures


if __name__ == "__main__":
    browser.main()
