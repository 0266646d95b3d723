"""The page as a visitor meets it: it loads, waits for a click, then plays with
the sound's clock driving the pictures, and says nothing in the console."""

import browser

# Seconds of play measured. Long enough that a wrong rate shows well above the
# clock's granularity (the cursor moves in audio-callback steps of about 10 ms).
PLAY_SECONDS = 6.0
# The show's clock against performance.now(): within 3 %. A device run at
# 48 kHz while the soundtrack is 44.1 kHz is 8.8 % off, a clock counting bytes
# as frames 300 %; the smoothing and a late first report cost far less than
# 3 % of 6 s (180 ms).
RATE_TOLERANCE = 0.03
# audioFrames (what the output consumed) and the show's clock (what the show
# was told was played) may part by the device's latency: a quarter second.
AUDIO_SLACK_SECONDS = 0.25
# A canvas still showing the loading picture is 23 dB from the screenshot taken
# under "click to start" (the prompt covers part of it); the show's pictures
# at 3 and 6 s measured about 2 dB from it.
STILL_LOADING_DB = 15.0


def least_squares_slope(points):
    n = len(points)
    mx = sum(x for x, _ in points) / n
    my = sum(y for _, y in points) / n
    return sum((x - mx) * (y - my) for x, y in points) / sum((x - mx) ** 2 for x, _ in points)


class PageTest(browser.BrowserTestCase):
    @classmethod
    def setUpClass(cls):
        cls.start(browser.page_folder())

    def test_click_starts_the_show_on_the_sound_clock(self):
        page = self.new_page()
        page.navigate(self.server.url)
        page.wait_state("ready", browser.READY_TIMEOUT)
        self.assertIn("click to start", page.evaluate("document.body.innerText").lower())
        self.assertEqual(page.evaluate("tusse.showTime()"), 0)
        self.assertEqual(page.evaluate("tusse.frames"), 0)
        # The canvas holds the loading picture while the page waits.
        page.sleep(0.5)
        _, _, loading = browser.png_rgb(page.screenshot("#canvas"))
        self.assertGreater(browser.spread(loading), 10, "the loading picture is not on the canvas")

        page.click(*page.center_of("#canvas"))
        page.wait_state("running", 10)
        page.wait_for("tusse.showTime() > 0", 10, "the show's clock to start after the click")
        self.assertIn(page.evaluate("tusse.audio"), ("worklet", "script-processor"))
        page.wait_for("tusse.frames > 0", 10, "the first frame after the click")
        self.assertLessEqual(page.evaluate("tusse.clickTime"), page.evaluate("tusse.firstFrameTime"))

        # Samples of (performance.now(), showTime(), audioFrames, frames) taken
        # in one script turn each, so that each pair is read at one moment.
        sample = "[performance.now() / 1000, tusse.showTime(), tusse.audioFrames, tusse.frames]"
        samples = [page.evaluate(sample)]
        pictures = []
        while samples[-1][0] - samples[0][0] < PLAY_SECONDS:
            page.sleep(0.2)
            samples.append(page.evaluate(sample))
            if len(pictures) < 2 and samples[-1][1] > 3.0 * (len(pictures) + 1):
                pictures.append((samples[-1][1], browser.png_rgb(page.screenshot("#canvas"))[2]))
        for now, show, audio, frames in samples[::5]:
            print(f"now {now:9.3f} s  show {show:7.3f} s  audio {audio / 44100:7.3f} s  frames {frames}")

        show_times = [s[1] for s in samples]
        self.assertEqual(show_times, sorted(show_times), "the show's clock went back")
        rate = least_squares_slope([(s[0], s[1]) for s in samples])
        print(f"show clock rate against performance.now(): {rate:.4f}")
        self.assertAlmostEqual(rate, 1.0, delta=RATE_TOLERANCE)
        for now, show, audio, frames in samples[1:]:
            self.assertAlmostEqual(audio / 44100, show, delta=AUDIO_SLACK_SECONDS,
                                   msg=f"audioFrames at {now:.3f} s")
        self.assertGreater(samples[-1][2], samples[0][2], "audioFrames did not move")
        self.assertGreater(samples[-1][3], samples[0][3], "no frame was presented")
        print(f"{samples[-1][3] - samples[0][3]} frames in {samples[-1][0] - samples[0][0]:.1f} s")

        self.assertEqual(len(pictures), 2, "no pictures taken while playing")
        for show, rgb in pictures:
            print(f"at {show:.2f} s: spread {browser.spread(rgb):.1f},"
                  f" {browser.psnr(rgb, loading):.2f} dB from the loading picture")
            self.assertGreater(browser.spread(rgb), 3, f"blank canvas at {show:.2f} s")
            self.assertLess(browser.psnr(rgb, loading), STILL_LOADING_DB,
                            f"still the loading picture at {show:.2f} s")
        self.assertLess(browser.psnr(pictures[0][1], pictures[1][1]), 30, "the picture did not change")
        self.assertEqual(page.problems(), [])
        self.assertEqual(page.state(), "running")

    def test_a_key_or_an_early_click_starts_it_too(self):
        # A click while the data is still coming (the server holds the
        # archive back) is remembered until the show is ready to play.
        held = browser.page_path(self.server.root, "vazov.tmp")
        for case in ("Enter when ready", "click while loading"):
            with self.subTest(case):
                page = self.new_page()
                early = case.startswith("click")
                if early:
                    self.server.hold(held)
                    self.addCleanup(lambda: self.server.holds and self.server.release(held))
                page.navigate(self.server.url)
                if early:
                    self.server.wait_asked(held, browser.READY_TIMEOUT)
                    self.assertEqual(page.state(), "loading")
                    page.click(browser.WINDOW[0] / 2, browser.WINDOW[1] / 2)
                    self.server.release(held)
                else:
                    page.wait_state("ready", browser.READY_TIMEOUT)
                    page.press("Enter")
                page.wait_for("tusse.state !== 'loading'", browser.READY_TIMEOUT, "start-up to end")
                page.wait_state("running", 10)
                page.wait_for("tusse.showTime() > 0.5 && tusse.frames > 0", 10, "play to begin")
                self.assertEqual(page.problems(), [])


if __name__ == "__main__":
    browser.main()
