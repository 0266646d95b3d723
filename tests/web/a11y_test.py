"""The page for viewers who use a screen reader or the keyboard, or who must
know of flashes before they start: axe-core finds nothing at levels A and AA
at each prompt, during play and at the end; each prompt takes the focus; the
controls are legible whatever the show draws under them."""

import json
import os
import re
import unittest

import browser
from load_test import UNFIT_BROWSERS

AXE_TAGS = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"]
# The loading bar and the words under it ("laster inn ...") in the show's
# loading picture, in its 640x480 pixels: they say that the show is still
# loading, which the start prompt must not be seen with.
LOADING_BAR = (168, 357, 472, 411)
# A pixel this much redder than blue is the bar's orange showing through: it
# is 190 to 196 so as drawn, 57 under the prompt's dimming alone; the
# picture's dark purple is below 0, the panel's grey text 0.
ORANGE_LEFT = 30
# Windows the prompt is looked at in: the tests' own, a phone upright, a short one.
SIZES = [browser.WINDOW, (360, 640), (480, 300)]
# Where the show's flashes come up to full white (the scenes' flash levels).
FLASH_TIMES = ["25.55", "38.35", "44.75", "51", "63.9", "76.8"]

# What the page's focus is on, and whether it shows it.
FOCUS = """(() => { const e = document.activeElement; const s = getComputedStyle(e);
  return [e.id, e.tagName, e.matches(':focus-visible'), s.outlineStyle, parseFloat(s.outlineWidth)]; })()"""
# Whether the element is laid out and seen.
SEEN = """(e => !!e && e.getClientRects().length > 0 && getComputedStyle(e).visibility === 'visible')"""
# A white sheet over the canvas and under everything else: the worst the show
# can put under a control (its flashes are white).
WHITE_UNDER = """(() => { const w = document.createElement('div'); w.id = 'white-under';
  w.style.position = 'absolute'; w.style.inset = '0'; w.style.background = '#fff';
  document.getElementById('canvas').after(w); return 0; })()"""


class A11yTest(browser.BrowserTestCase):
    @classmethod
    def setUpClass(cls):
        path = os.environ.get("TUSSE_WEB_AXE", "")
        if not os.path.isfile(path):
            raise unittest.SkipTest(f"no axe-core at {path!r} (web_axe_install: npm ci in tests/web)")
        with open(path, encoding="utf-8") as f:
            cls.axe_source = f.read()
        cls.start_folders("tusse-web-a11y-", ("tusse.wasm",))
        # Without WebGL 2 a page with the recording plays that: only one
        # without it is left with the failure.
        browser.lay_out_page(os.path.join(cls.root.name, "unrecorded"))

    def axe(self, page, where, rules=None):
        """axe-core's violations on the page as it stands (its WCAG 2.1 A and AA rules, or `rules`)."""
        if not page.evaluate("!!window.axe"):
            page.evaluate(self.axe_source + "\n;0", timeout=60)
        only = {"type": "rule", "values": rules} if rules else {"type": "tag", "values": AXE_TAGS}
        result = page.evaluate(
            f"axe.run(document, {{runOnly: {json.dumps(only)}, resultTypes: ['violations']}}).then(r => ({{"
            " violations: r.violations.map(v =>"
            "  [v.id, v.nodes.map(n => n.target.join(' ') + ': ' + n.failureSummary)]),"
            " incomplete: r.incomplete.map(v => v.id), passes: r.passes.length}))", timeout=60)
        print(f"axe at {where}: {len(result['violations'])} violations, {result['passes']} rules passed,"
              f" incomplete {result['incomplete']}")
        self.assertEqual(result["violations"], [], f"axe-core at {where}")

    def axe_white_under(self, page, where):
        page.evaluate(WHITE_UNDER)
        self.axe(page, where + " over white", ["color-contrast"])
        page.evaluate("document.getElementById('white-under').remove(), 0")

    def assert_focus_on(self, page, id_):
        name, tag, visible, outline, width = page.evaluate(FOCUS)
        self.assertEqual(name, id_, f"focus is on #{name} ({tag})")
        self.assertTrue(visible and outline != "none" and width >= 2,
                        f"#{id_} does not show its focus: {visible}, {outline} {width}px")
        return tag

    def test_a_failure_takes_the_focus(self):
        for case, address, before_load, focused in [
                ("a missing file, with try again", "no-tusse.wasm/", None, "retry"),
                ("no WebGL 2, nothing to try", "unrecorded/", UNFIT_BROWSERS[0][1], "status-text")]:
            with self.subTest(case):
                page = self.new_page()
                if before_load:
                    page.before_load(before_load)
                page.navigate(self.server.url + address)
                page.wait_state("failed", browser.READY_TIMEOUT)
                self.assert_focus_on(page, focused)
                self.axe(page, f"the failure ({case})")

    def test_start_play_and_end(self):
        page = self.new_page()
        page.navigate(self.server.url + "whole/#t=30")
        page.wait_state("ready", browser.READY_TIMEOUT)
        self.assertEqual(page.evaluate("document.documentElement.lang"), "en")
        self.assertEqual(page.evaluate("document.getElementById('tusse-dialog-text').lang"), "no")
        self.assertEqual(page.evaluate("[canvas.getAttribute('role'), canvas.getAttribute('aria-label')]"),
                         ["img", "TUSSE!!!!1, the show"])

        # The prompt: a focused button that says the link's time, over a
        # backing that hides the loading bar, after the notice of flashes.
        self.assertEqual(self.assert_focus_on(page, "start"), "BUTTON")
        self.assertEqual(page.evaluate("document.getElementById('start').textContent"), "click to start at 0:30.0")
        notes = "document.getElementById('start-notes')"
        self.assertEqual(page.evaluate("document.getElementById('start').getAttribute('aria-describedby')"),
                         "start-notes")
        said = page.evaluate(f"{SEEN}(document.getElementById('flash-notice')) && {notes}.innerText")
        self.assertTrue(said, "no notice of the flashes at the prompt")
        flashes = page.evaluate("document.getElementById('flash-notice').innerText")
        self.assertEqual(re.findall(r"\d+(?:\.\d+)?", flashes), FLASH_TIMES)
        self.assertIn("never more than one in a second", said)
        self.assertNotIn("reduced motion", said)
        for motion, shown in [("reduce", True), ("no-preference", False)]:
            with self.subTest(motion):
                page.call("Emulation.setEmulatedMedia",
                          {"features": [{"name": "prefers-reduced-motion", "value": motion}]})
                self.assertEqual(page.evaluate(f"{SEEN}(document.getElementById('motion-note'))"), shown)
                self.assertEqual("reduced motion" in page.evaluate(f"{notes}.innerText"), shown)
        page.call("Emulation.setEmulatedMedia", {"features": []})
        for size in SIZES:
            with self.subTest(size=size):
                self.window_set(page, size)
                self.assert_bar_hidden(page, size == browser.WINDOW)
        self.window_set(page, browser.WINDOW)
        self.axe(page, '"click to start"')
        self.axe_white_under(page, '"click to start"')

        page.press("Enter")
        page.wait_for("tusse.state === 'running' && tusse.seeks.length > 0 && !tusse.seeking", 20,
                      "play from the link's time")
        self.assertGreaterEqual(page.evaluate("tusse.showTime()"), 30)
        # The browser stops the sound: the prompt to resume takes the focus.
        page.evaluate("tusse.audioContext.suspend().then(() => 0)")
        page.wait_for("tusse.soundHeld", 5, "the page to learn that the sound is held")
        self.assert_focus_on(page, "resume")
        self.axe(page, '"click to resume"')
        # Space presses the button, and only that: the show does not pause too.
        page.press(" ")
        page.wait_for("!tusse.soundHeld", 5, "the sound to resume")
        self.assertFalse(page.evaluate("tusse.paused"))
        # A move brings the bar up over the playing show.
        page.call("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": 300, "y": 300})
        self.assertTrue(page.evaluate(f"{SEEN}(document.getElementById('bar'))"))
        self.axe(page, "play, the bar up")

        # Paused, the bar stays up; each of its controls shows its focus.
        page.press(" ")
        page.wait_for("tusse.paused", 5, "the pause")
        controls = page.evaluate("[...document.querySelectorAll('#bar button, #bar input, #bar [tabindex]')]"
                                 ".filter(e => e.getClientRects().length).map(e => e.id)")
        self.assertGreaterEqual(len(controls), 7)
        for id_ in controls:
            with self.subTest(id_):
                page.evaluate(f"document.getElementById({id_!r}).focus(), 0")
                self.assert_focus_on(page, id_)
        self.assertTrue(page.evaluate(f"{SEEN}(document.getElementById('bar'))"))
        self.axe(page, "a pause")
        self.axe_white_under(page, "a pause")
        page.evaluate("document.activeElement.blur(), 0")  # Space on a button is the button's
        page.press(" ")
        page.wait_for("!tusse.paused", 5, "play again")

        page.evaluate("tussePlayer.seek(95), 0")
        page.wait_state("dialog", 10)
        self.assert_focus_on(page, "tusse-dialog-ok")
        self.axe(page, "the farewell")
        page.click_on("#tusse-dialog-ok")
        page.wait_state("ended", 10)
        self.assert_focus_on(page, "again")
        self.assertEqual(page.evaluate("document.getElementById('again').getAttribute('aria-describedby')"),
                         "end-text")
        self.axe(page, "the end")
        self.axe_white_under(page, "the end")
        self.assertEqual(page.problems(), [])

    def window_set(self, page, size):
        page.call("Emulation.setDeviceMetricsOverride",
                  {"width": size[0], "height": size[1], "deviceScaleFactor": 1, "mobile": False})
        page.wait_for(f"innerWidth === {size[0]} && innerHeight === {size[1]} &&"
                      f" Math.abs(canvas.getBoundingClientRect().width - {min(size[0], size[1] * 4 / 3)}) < 1",
                      5, f"the page at {size}")

    def assert_bar_hidden(self, page, title_seen):
        """The loading bar of the picture lies under the prompt's opaque panel, and none of it is seen;
        the button is on the screen (and with `title_seen`, the title above the panel is)."""
        canvas = page.evaluate("(r => [r.left, r.top, r.width, r.height])(canvas.getBoundingClientRect())")
        width, height, rgb = browser.png_rgb(page.screenshot())
        scale = canvas[2] / 640
        bar = [canvas[0] + LOADING_BAR[0] * scale, canvas[1] + LOADING_BAR[1] * scale,
               canvas[0] + LOADING_BAR[2] * scale, canvas[1] + LOADING_BAR[3] * scale]
        panel = page.evaluate("(e => { const r = e.getBoundingClientRect();"
                              " return [r.left, r.top, r.right, r.bottom, getComputedStyle(e).backgroundColor]; })"
                              "(document.querySelector('#start-prompt .panel'))")
        self.assertEqual(panel[4], "rgb(0, 0, 0)", "the panel is not opaque")
        self.assertTrue(panel[0] <= bar[0] and panel[1] <= bar[1] and panel[2] >= bar[2] and panel[3] >= bar[3],
                        f"the panel {panel[:4]} leaves part of the loading bar {bar} out")
        button = page.evaluate("(r => [r.left, r.top, r.right, r.bottom])"
                               "(document.getElementById('start').getBoundingClientRect())")
        self.assertTrue(all(panel[i] <= button[i] for i in (0, 1)) and all(panel[i] >= button[i] for i in (2, 3)),
                        f"the button {button} is not on the panel {panel[:4]}")
        self.assertTrue(button[0] >= 0 and button[1] >= 0 and button[2] <= width and button[3] <= height,
                        f"the button {button} is not all on the screen")
        # The button's focus outline is as orange: it is left out.
        ring = [button[0] - 8, button[1] - 8, button[2] + 8, button[3] + 8]
        orange = [(x, y) for y in range(int(bar[1]), min(height, int(bar[3])))
                  for x in range(int(bar[0]), min(width, int(bar[2])), 2)
                  if rgb[3 * (y * width + x)] - rgb[3 * (y * width + x) + 2] > ORANGE_LEFT
                  and not (ring[0] <= x <= ring[2] and ring[1] <= y <= ring[3])]
        self.assertEqual(orange[:5], [], "the loading bar shows under the prompt")
        if not title_seen:
            return
        # The rest of the picture is still there, dimmed: the title above the panel.
        title = [rgb[3 * (y * width + x)] for y in range(int(canvas[1] + 160 * scale), int(canvas[1] + 220 * scale))
                 for x in range(int(canvas[0] + 90 * scale), int(canvas[0] + 550 * scale), 4)]
        self.assertGreater(max(title), 40, "the picture is not under the prompt")


if __name__ == "__main__":
    browser.main()
