"""The page on a strict host: served with the content security policy the
README gives and nosniff, it plays and says nothing in the console; a file
that fails (a missing worklet, a download that stops, a script of the wrong
type) is said on the page within its bound, with its name and cause, and
"try again" fetches it alone; the test settings do nothing without test=1."""

import urllib.parse

import browser

# As README's "In a web browser" gives it.
POLICY = ("default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self'; "
          "img-src 'self' data: blob:; media-src 'self' blob:")
HEADERS = {"Content-Security-Policy": POLICY, "X-Content-Type-Options": "nosniff"}
# The page gives up a file after 15 s without a byte; here its timers of
# 15 s run for 1.5 s, so that the stall is seen soon. The message still
# names the page's own bound.
STALL_SECONDS = 1.5
SHORT_STALL = ("const wait = window.setTimeout;"
               f"window.setTimeout = (f, ms, ...rest) => wait(f, ms === 15000 ? {STALL_SECONDS * 1000} : ms, ...rest);")
# A message is up within this much after its cause (the stall's bound aside).
SAID_WITHIN = 10.0


class HostTest(browser.BrowserTestCase):
    @classmethod
    def setUpClass(cls):
        cls.start_folders("tusse-web-host-", ("sound-worklet.js",), HEADERS)

    def path(self, name):
        return self.files["files"][name]["path"]

    def open(self, where, query="", scripts=()):
        page = self.new_page()
        for script in scripts:
            page.before_load(script)
        page.network_watch()
        page.navigate(f"{self.server.url}{where}/{query}")
        return page

    def said(self, page):
        return page.evaluate("document.getElementById('status').hidden ? '' :"
                             " document.getElementById('status-text').textContent")

    def requested(self, page, name):
        path = self.path(name)
        return sum(1 for r in page.requests.values()
                   if urllib.parse.urlparse(r["url"]).path.endswith("/" + path))

    def test_plays_under_the_strict_policy(self):
        page = self.open("whole")
        page.wait_state("ready", browser.READY_TIMEOUT)
        page.click(*page.center_of("#canvas"))
        page.wait_state("running", 10)
        page.wait_for("tusse.showTime() > 1 && tusse.frames > 10", 20, "a second of the show")
        self.assertEqual(page.evaluate("tusse.audio"), "worklet")
        self.assertEqual(page.problems(), [])

    def test_sound_that_cannot_start_is_said(self):
        # (case, folder, script before the page's, what the page says, the output it plays on or None)
        cases = [
            ("no worklet file", "no-sound-worklet.js", None,
             f"The sound could not start: sound-worklet.js: the server answered 404", None),
            ("worklet refused", "whole",
             "AudioWorklet.prototype.addModule = () => Promise.reject(new DOMException('no', 'AbortError'));",
             None, "script-processor"),
            ("no audio output", "whole",
             "window.AudioContext = function() { throw new DOMException('not here', 'NotSupportedError'); };",
             "The sound could not start: the browser refused it an audio output (not here)", None),
        ]
        for case, where, script, words, output in cases:
            with self.subTest(case):
                page = self.open(where, scripts=[script] if script else [])
                page.wait_state("ready", browser.READY_TIMEOUT)
                page.click(*page.center_of("#canvas"))
                if words:
                    page.wait_state("failed", SAID_WITHIN)
                    self.assertIn(words, self.said(page))
                    self.assertTrue(page.evaluate("!document.getElementById('retry').hidden"), "no try again")
                    self.assertEqual(page.evaluate("tusse.showTime()"), 0)
                else:
                    page.wait_for("tusse.showTime() > 0.5", SAID_WITHIN, "the show on the fallback's clock")
                    self.assertEqual(page.evaluate("tusse.audio"), output)
                    note = page.evaluate("document.getElementById('copied').textContent")
                    self.assertIn("script processor", note)
                    self.assertIn("audio worklet did not load", note)

    def test_a_stalled_download_is_said_and_tried_again_alone(self):
        archive = self.path("vazov.tmp")
        self.server.stalls[archive] = 4096
        self.addCleanup(self.server.stalls.pop, archive, None)
        page = self.open("whole", scripts=[SHORT_STALL])
        page.wait_state("failed", STALL_SECONDS + SAID_WITHIN)
        self.assertEqual(self.said(page), "Could not load the show: vazov.tmp: nothing arrived for 15 s")
        self.assertEqual(page.evaluate("tusse.progress.received < tusse.progress.total"), True)
        # The server sends again; only the archive is fetched anew.
        self.server.stalls.pop(archive)
        page.click_on("#retry")
        page.wait_state("ready", browser.READY_TIMEOUT)
        self.assertEqual(page.evaluate("tusse.progress.received === tusse.progress.total"), True)
        counts = {name: self.requested(page, name) for name in ("tusse.js", "tusse.wasm", "vazov.tmp")}
        self.assertEqual(counts, {"tusse.js": 1, "tusse.wasm": 1, "vazov.tmp": 2})

    def test_a_script_of_the_wrong_type_is_said(self):
        program = self.path("tusse.js")
        self.server.types[program] = "text/plain"
        self.addCleanup(self.server.types.pop, program, None)
        page = self.open("whole")
        page.wait_state("failed", SAID_WITHIN)
        self.assertEqual(self.said(page), "Could not load the show: tusse.js: "
                                          "the server gives it the type text/plain, not JavaScript's")
        self.assertTrue(page.evaluate("!document.getElementById('retry').hidden"))
        # Chromium's own word on it is the console's only one.
        self.assertTrue(page.problems(), "the browser ran the script all the same")
        self.assertEqual(page.problems(("MIME type",)), [])

    def test_test_settings_need_the_test_flag(self):
        page = self.open("whole", "?fps=4&autostart=1&scale=4")
        page.wait_state("ready", browser.READY_TIMEOUT)
        self.assertEqual(page.evaluate("[tusse.frames, tusseScreen.forced]"), [0, None])
        page.click(*page.center_of("#canvas"))
        page.wait_for("tusse.showTime() > 0.5", 10, "the show's clock")
        # The sound's own clock, not a stepped one: an audible output was made.
        self.assertEqual(page.evaluate("[tusse.audio, tusse.audioContext !== null, tusseScreen.forced]"),
                         ["worklet", True, None])


if __name__ == "__main__":
    browser.main()
