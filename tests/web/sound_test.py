"""The page's sound as the browser may treat it: a context that the browser
stops under the show holds the show's clock and asks for a click, which lets
it go on from where it stood, at the rate heard; and once the show has closed
its sound, clicks and keys make no new context."""

import browser
from page_test import least_squares_slope

# Seconds of play before the browser stops the sound, and how long it stays
# stopped.
PLAY_BEFORE_HOLD = 1.0
HELD_SECONDS = 1.2
# A held clock moves by nothing; a few ms allow for the statechange that
# comes after the context has already stopped.
HELD_DRIFT = 0.005
# After the resuming gesture the clock may run on from where it stood by the
# time since the gesture, plus the output's latency and a report or two; a
# clock that had run on while the context stood would be HELD_SECONDS ahead.
RESUME_SLACK = 0.1
# The clock against performance.now() once resumed, sampled in the page every
# few ms: within 3 % (as the page test wants it), never back, and moving
# between almost every two samples, as a screen at 144 Hz or faster needs it
# to. A cursor that moved only as the output's reports come (with each audio
# callback, 10 ms here) stood still between some 40 % of them.
SAMPLE_SECONDS = 2.0
RATE_TOLERANCE = 0.03
MOST_STILL_SHARE = 0.1
# What the output has played (tusse.audioFrames, as of its latest report)
# runs ahead of what is heard by the output's latency, less what it played
# since that report (a callback's worth or less: 10 ms here). Headless
# Chromium states 42 ms; a clock that followed what was played, not what is
# heard, was 0 to 23 ms behind it. A script processor adds a delay of its
# own (40 to 90 ms more here), which the context's latency does not count.
LATENCY_SLACK = 0.015

# The clock's first move from 0 is at most the time since it was last seen
# at 0, give or take the output timestamps' jitter; where it was never seen
# at 0, at most the time from the click to the first look.
HEARD_SLACK = 0.01
PLAY_START_SLACK = 0.2

# A browser whose contexts give no output timestamps: the clock goes by the
# context's time and its stated latency instead.
NO_TIMESTAMPS = "delete BaseAudioContext.prototype.getOutputTimestamp; delete AudioContext.prototype.getOutputTimestamp;"

# The outputs: (case, address, script before the page's, tusse.audio, the console's warnings allowed).
OUTPUTS = [
    ("worklet", "", None, "worklet", ()),
    ("worklet, no output timestamps", "", NO_TIMESTAMPS, "worklet", ()),
    ("script processor", "?audio=script-processor", None, "script-processor", ("ScriptProcessorNode is deprecated",)),
]

# Counts the page's AudioContexts; evaluated in each document before the page's own scripts.
COUNT_CONTEXTS = """(() => {
  window.tusseContextsMade = 0;
  const Real = window.AudioContext;
  if (!Real) return;
  window.AudioContext = class extends Real {
    constructor(...options) { super(...options); window.tusseContextsMade++; }
  };
})();"""

# [[performance.now() ms, showTime() s, audioFrames / 44100], ...] every few ms for `seconds`, in the page.
SAMPLES = """new Promise((done) => {
  const out = [], start = performance.now();
  (function step() {
    out.push([performance.now(), tusse.showTime(), tusse.audioFrames / 44100]);
    if (performance.now() - start < %f) setTimeout(step, 2); else done(out);
  })();
})"""

RESUME_SHOWN = """(() => {
  const e = document.getElementById('resume');
  if (!e) return 'no #resume on the page';
  const r = e.getBoundingClientRect(), style = getComputedStyle(e);
  return !e.hidden && style.display !== 'none' && style.visibility !== 'hidden' && r.width > 0 && r.height > 0;
})()"""


def still_share(samples):
    """Share of consecutive samples between which the clock did not move."""
    return sum(b[1] == a[1] for a, b in zip(samples, samples[1:])) / max(len(samples) - 1, 1)


class SoundTest(browser.BrowserTestCase):
    @classmethod
    def setUpClass(cls):
        cls.start(browser.page_folder())

    def playing_page(self, query="", before_load=None):
        page = self.new_page()
        if before_load:
            page.before_load(before_load)
        page.navigate(self.server.url + query)
        page.wait_state("ready", browser.READY_TIMEOUT)
        page.click(browser.WINDOW[0] / 2, browser.WINDOW[1] / 2)
        page.wait_state("running", 10)
        return page

    def samples(self, page, seconds):
        return page.evaluate(SAMPLES % (seconds * 1000), timeout=seconds + 30)

    def test_a_stopped_context_holds_the_clock_until_a_click_or_key(self):
        for case, query, before_load, output, allowed in OUTPUTS:
            with self.subTest(case):
                page = self.playing_page(query, before_load)
                self.assertEqual(page.wait_for("tusse.audio", 10, "the output"), output)
                if before_load == NO_TIMESTAMPS:
                    self.assertFalse(page.evaluate("'getOutputTimestamp' in tusse.audioContext"))
                self.hold_and_resume(page, case, output)
                self.assertEqual(page.problems(allowed), [])

    def hold_and_resume(self, page, case, output):
        page.wait_for(f"tusse.showTime() > {PLAY_BEFORE_HOLD}", 20, "play before the sound is stopped")
        self.assertFalse(page.evaluate("tusse.soundHeld"))
        self.assertIs(page.evaluate(RESUME_SHOWN), False)
        gestures = [("Enter", lambda: page.press("Enter")),
                    ("a click on the prompt", lambda: page.click_on("#resume"))]
        for name, gesture in gestures:
            with self.subTest(name):
                self.assertEqual(page.evaluate("tusse.audioContext.suspend().then(() => tusse.audioContext.state)"),
                                 "suspended")
                page.wait_for("tusse.soundHeld", 5, "the page to learn that the sound is held")
                self.assertIs(page.evaluate(RESUME_SHOWN), True, "no prompt to resume")
                self.assertEqual(page.state(), "running")
                held_at = page.evaluate("tusse.showTime()")
                frames = page.evaluate("tusse.frames")
                page.sleep(HELD_SECONDS)
                stood_at = page.evaluate("tusse.showTime()")
                print(f"{case}, {name}: held at {held_at:.4f} s, {stood_at:.4f} s after {HELD_SECONDS} s")
                self.assertAlmostEqual(stood_at, held_at, delta=HELD_DRIFT, msg="the clock ran on while held")
                self.assertGreater(page.evaluate("tusse.frames"), frames, "the show stopped drawing while held")

                gesture_at = page.evaluate("performance.now()")
                gesture()
                page.wait_for("!tusse.soundHeld && tusse.audioContext.state === 'running'", 5,
                              "the gesture to resume the sound")
                self.assertIs(page.evaluate(RESUME_SHOWN), False, "the prompt stayed")
                page.wait_for(f"tusse.showTime() > {stood_at + 0.05}", 5, "the clock to move again")
                now, show = page.evaluate("[performance.now(), tusse.showTime()]")
                since = (now - gesture_at) / 1000
                print(f"{case}, {name}: {show - stood_at:.3f} s on, {since:.3f} s after the gesture")
                self.assertLessEqual(show - stood_at, since + RESUME_SLACK, "the clock jumped on resuming")

        samples = self.samples(page, SAMPLE_SECONDS)
        shows = [show for _, show, _ in samples]
        self.assertEqual(shows, sorted(shows), "the clock went back")
        rate = least_squares_slope([(now / 1000, show) for now, show, _ in samples])
        still = still_share(samples)
        lags = sorted(played - show for _, show, played in samples)
        latency = page.evaluate("(tusse.audioContext.outputLatency || 0) + tusse.audioContext.baseLatency")
        print(f"{len(samples)} samples: rate {rate:.4f}, standing still between {still:.1%} of them;"
              f" played ahead of the clock by {lags[0]:.4f} to {lags[-1]:.4f} s, the output's latency {latency:.4f} s")
        self.assertAlmostEqual(rate, 1.0, delta=RATE_TOLERANCE)
        self.assertLess(still, MOST_STILL_SHARE, "the clock stands still between the output's reports")
        lag = lags[len(lags) // 2]
        self.assertGreater(lag, latency - LATENCY_SLACK, "the clock runs ahead of what is heard")
        if output == "worklet":
            self.assertLess(lag, latency + LATENCY_SLACK, "the clock runs behind what is heard")

    def test_the_clock_starts_at_0_and_the_end_makes_no_new_context(self):
        page = self.playing_page(before_load=COUNT_CONTEXTS)
        # From the click on: 0 until the first frame is heard, then up from there
        # by no more than the time that has passed.
        samples = self.samples(page, 1.0)
        shows = [show for _, show, _ in samples]
        self.assertEqual(shows, sorted(shows), "the clock went back")
        self.assertGreaterEqual(shows[0], 0.0)
        self.assertGreater(shows[-1], 0.0, "the clock did not start")
        first = next(i for i, show in enumerate(shows) if show > 0)
        since = (samples[first][0] - samples[first - 1][0]) / 1000 if first > 0 else PLAY_START_SLACK
        self.assertLessEqual(shows[first], since + HEARD_SLACK, "the clock did not start from 0")
        page.wait_for("tusse.frames > 2", 10, "frames after the click")
        self.assertEqual(page.evaluate("tusseContextsMade"), 1)

        page.press("Escape")
        page.wait_state("dialog", 10)
        page.wait_for("tusse.audioContext.state === 'closed'", 5, "the show to close its sound")
        # What a click or key would do with the sound while the farewell is up.
        page.evaluate("tussePage.gestureListeners.forEach((listener) => listener(new Event('click')))")
        page.click_on("#tusse-dialog-ok")
        page.wait_state("ended", 10)
        # Off the end's "play again" button, which would load the page anew.
        for name, gesture in [("click", lambda: page.click(browser.WINDOW[0] * 0.15, browser.WINDOW[1] * 0.15)),
                              ("key", lambda: page.press("Enter"))]:
            with self.subTest(name):
                gesture()
                page.sleep(0.3)
                self.assertEqual(page.state(), "ended")
                self.assertEqual(page.evaluate("tusseContextsMade"), 1, f"a {name} after the end made a context")
        self.assertFalse(page.evaluate("tusse.soundHeld"))
        self.assertEqual(page.problems(), [])


if __name__ == "__main__":
    browser.main()
