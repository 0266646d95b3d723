"""The page as a player: pause and resume, seeks by key (the pictures and the
sound after them against the native capture), #t= links, the control bar by
mouse, keyboard and touch, and the media session."""

import os
import shutil
import struct
import subprocess
import tempfile
import time
import unittest

import browser
from stills_test import THRESHOLD_DB

RATE = 44100
FRAME = 735  # sound frames of a frame at 60 a second
# The native capture's frames a second.
CAPTURE_FPS = 4
# Held over this long, a paused clock moves by less than a frame.
PAUSE_SECONDS = 2.0
# The new picture of a seek within this on SwiftShader (the bench measures it).
SEEK_MS = 500

# Every message the page sends its sound output, kept in the page (the last
# 300): type, frame, offset, bytes; a write at the ring's start keeps its
# first 4 * 735 stereo frames as samples.
SENT = """(() => {
  const real = MessagePort.prototype.postMessage;
  window.tusseSent = [];
  MessagePort.prototype.postMessage = function(m, transfer) {
    if (m && typeof m.type === 'string') {
      const e = {type: m.type, frame: m.frame, offset: m.offset, bytes: m.data ? m.data.byteLength : 0};
      if (m.type === 'write' && m.offset === 0 && m.data)
        e.head = Array.from(new Int16Array(m.data.slice(0, 4 * 735 * 4)));
      tusseSent.push(e);
      if (tusseSent.length > 300) tusseSent.shift();
    }
    return real.call(this, m, transfer);
  };
})();"""

# The media session's handlers and position as the page gives them.
SESSION = """(() => {
  window.tusseHandlers = {};
  window.tussePositions = [];
  if (!window.MediaSession) return;
  const handler = MediaSession.prototype.setActionHandler;
  MediaSession.prototype.setActionHandler = function(action, h) {
    tusseHandlers[action] = h;
    return handler.call(this, action, h);
  };
  const position = MediaSession.prototype.setPositionState;
  MediaSession.prototype.setPositionState = function(state) {
    tussePositions.push(state);
    if (tussePositions.length > 50) tussePositions.shift();
    return position.call(this, state);
  };
})();"""

# Seeks by key from a paused page, and the time each gives: the stills are
# taken at these, several in every scene (the first object scene's well after
# its start, where its feedback has run for 20 s).
STILL_KEYS = [
    ("Home", 0.0, "loading picture over the cloud"),
    ("1", 9.0, "particles"),
    ("2", 18.0, "title subtracted"),
    ("3", 27.0, "feedback, early"),
    ("l", 37.0, "feedback after 11 s"),
    ("5", 45.0, "feedback after 19 s, the picture subtracted"),
    ("6", 54.0, "sphere and glows"),
    ("7", 63.0, "sphere, bars"),
    ("8", 72.0, "greets subtracted"),
    ("9", 81.0, "closing picture"),
    ("ArrowRight", 86.0, "closing fade"),
]


def wav_samples(path, start, count):
    """`count` 16-bit samples of a capture's WAV file from sample `start`."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise AssertionError(f"{path} is not a WAV file")
    at = 44 + 2 * start
    return list(struct.unpack(f"<{count}h", data[at:at + 2 * count]))


class PlayerTest(browser.BrowserTestCase):
    @classmethod
    def setUpClass(cls):
        cls.start(browser.page_folder())

    def playing_page(self, address="", before_load=()):
        page = self.new_page()
        for script in before_load:
            page.before_load(script)
        page.navigate(self.server.url + address)
        page.wait_state("ready", browser.READY_TIMEOUT)
        page.click(browser.WINDOW[0] / 2, browser.WINDOW[1] / 3)
        page.wait_for("tusse.frames > 2 && tusse.state === 'running'", 20, "play after the click")
        return page

    def seek_done(self, page, count):
        """Waits for the page's `count`th seek to show its picture; returns its record."""
        page.wait_for(f"tusse.seeks.length >= {count} && !tusse.seeking", 10, f"seek {count}")
        return page.evaluate(f"tusse.seeks[{count - 1}]")

    def test_pause_holds_the_clock_and_the_sound_and_resume_goes_on_from_the_same_sample(self):
        page = self.playing_page(before_load=[SENT])
        page.wait_for("tusse.showTime() > 1.5 && tusse.audio", 20, "play")
        for way, toggle in [("Space", lambda: page.press(" ")), ("K", lambda: page.press("k")),
                            ("a click on the picture", lambda: page.click(400, 200))]:
            with self.subTest(way):
                toggle()
                page.wait_for("tusse.paused", 5, "the pause")
                page.sleep(0.2)  # the reports already on their way
                before = page.evaluate("[tusse.showTime(), tusse.audioFrames, tusse.frames, tusseSent.length]")
                page.sleep(PAUSE_SECONDS)
                after = page.evaluate("[tusse.showTime(), tusse.audioFrames, tusse.frames, tusseSent.length]")
                self.assertLess(abs(after[0] - before[0]), 1 / 60, "the clock moved while paused")
                self.assertEqual(after[1], before[1], "the output played on while paused")
                self.assertEqual(after[2], before[2], "frames came while paused")
                self.assertIn("paused", page.evaluate("document.getElementById('player-note').textContent"))
                self.assertEqual(page.evaluate("document.getElementById('play').getAttribute('aria-label')"), "Play")
                # The output is set at the frame heard when the pause came.
                sent = page.evaluate("tusseSent.length")
                toggle()
                page.wait_for("!tusse.paused", 5, "the resume")
                position = page.wait_for(f"tusseSent.slice({sent}).find(m => m.type === 'position')", 5,
                                         "the output set where the clock stood")
                self.assertEqual(position["frame"], round(after[0] * RATE) % RATE)
                page.wait_for(f"tusse.showTime() > {after[0] + 0.3}", 10, "play after the resume")
                self.assertGreater(page.evaluate("tusse.audioFrames"), after[1], "no sound after the resume")
        # Escape while paused still ends the show with the farewell.
        page.press(" ")
        page.wait_for("tusse.paused", 5, "the pause")
        page.press("Escape")
        page.wait_state("dialog", 10)
        self.assertEqual(page.evaluate("tusse.dialog.caption"), "In your face")
        page.click_on("#tusse-dialog-ok")
        page.wait_state("ended", 10)
        self.assertEqual(page.evaluate("tusse.exitCode"), 0)
        self.assertEqual(page.problems(), [])

    def test_each_seek_key_moves_the_clock_by_its_amount(self):
        page = self.playing_page()
        page.press(" ")
        page.wait_for("tusse.paused", 5, "the pause")
        page.press("5")  # 45 s: room either way
        self.seek_done(page, 1)
        # (key, seconds moved, or None: to the time given)
        cases = [("ArrowRight", 5.0), ("ArrowLeft", -5.0), ("l", 10.0), ("j", -10.0), (".", FRAME / RATE),
                 (",", -FRAME / RATE), ("Home", None, 0.0), ("7", None, 63.0), ("0", None, 0.0)]
        count = 1
        for key, moved, *to in cases:
            with self.subTest(key):
                before = page.evaluate("tusse.showTime()")
                page.press(key)
                count += 1
                record = self.seek_done(page, count)
                want = before + moved if moved is not None else to[0]
                self.assertAlmostEqual(record["target"], want, delta=1.5 / RATE)
                self.assertAlmostEqual(page.evaluate("tusse.showTime()"), want, delta=1.5 / RATE,
                                       msg="the clock after the seek")
                self.assertTrue(page.evaluate("tusse.paused"), "a seek ended the pause")
                self.assertLess(record["ms"], SEEK_MS * 4, f"{key}: the new picture came late")
        # While playing, the frame keys do nothing; a seek plays on.
        page.press(" ")
        page.wait_for("!tusse.paused", 5, "the resume")
        page.press(".")
        page.sleep(0.3)
        self.assertEqual(page.evaluate("tusse.seeks.length"), count)
        page.press("ArrowRight")
        self.assertAlmostEqual(self.seek_done(page, count + 1)["target"], 5.0, delta=0.5)
        page.wait_for("tusse.showTime() > 5.3", 10, "play after the seek")
        # To the end or past it: the show ends as it does there.
        page.evaluate("tussePlayer.seek(95), 0")
        page.wait_state("dialog", 10)
        self.assertEqual(page.evaluate("tusse.dialog.caption"), "In your face")
        self.assertEqual(page.problems(), [])

    def test_links_to_a_moment(self):
        page = self.new_page()
        page.navigate(self.server.url + "#t=1:23.5")
        page.wait_state("ready", browser.READY_TIMEOUT)
        self.assertEqual(page.evaluate("document.getElementById('start').textContent"), "click to start at 1:23.5")
        # The media-fragment forms, and what is not one.
        cases = [("#t=30", [30, None]), ("#t=1:23.5", [83.5, None]), ("#t=npt:0:01:02", [62, None]),
                 ("#t=10,11.5", [10, 11.5]), ("#t=,4", [0, 4]), ("#x=1&t=5", [5, None]),
                 ("#t=abc", None), ("#t=5,3", None), ("#t=1:75", None), ("#t=", None), ("", None)]
        for hash_, want in cases:
            got = page.evaluate(f"(r => r && [r.start, r.end])(tussePlayer.fragmentParse({hash_!r}))")
            self.assertEqual(got, want, hash_)
        page.click(browser.WINDOW[0] / 2, browser.WINDOW[1] / 3)
        record = self.seek_done(page, 1)
        self.assertEqual(record["target"], 83.5)
        self.assertGreaterEqual(page.evaluate("tusse.showTime()"), 83.5)
        # A link followed on the page: seconds; then a range, which pauses at its end.
        page.evaluate("location.hash = '#t=30', 0")
        self.assertEqual(self.seek_done(page, 2)["target"], 30)
        page.evaluate("location.hash = '#t=10,11', 0")
        self.assertEqual(self.seek_done(page, 3)["target"], 10)
        page.wait_for("tusse.paused", 10, "the pause at the range's end")
        self.assertGreaterEqual(page.evaluate("tusse.showTime()"), 11)
        self.assertLess(page.evaluate("tusse.showTime()"), 11.2)
        # With loop on it plays the range again.
        page.click_on("#loop")
        self.assertTrue(page.evaluate("tusse.loop"))
        page.evaluate("document.activeElement.blur(), 0")  # Space on the button is the button's
        page.press(" ")
        page.wait_for("tusse.seeks.some(s => s.key === 'loop')", 10, "the range again")
        again = page.evaluate("tusse.seeks.filter(s => s.key === 'loop')[0]")
        self.assertEqual(again["target"], 10)
        self.assertFalse(page.evaluate("tusse.paused"))
        # The link to this moment.
        page.click_on("#copy-link")
        link = page.wait_for("tusse.copiedLink", 5, "the link")
        self.assertRegex(link, r"^http://127\.0\.0\.1:\d+/#t=\d+(\.\d)?$")
        self.assertEqual(page.problems(), [])

    def test_the_bar_by_mouse_keyboard_and_touch(self):
        page = self.playing_page()
        # Every control a real button (or slider) with a name, reached by Tab.
        controls = page.evaluate("""Array.from(document.querySelectorAll('#bar button, #bar [role=slider], #bar input'))
            .map(e => [e.id, e.tagName, e.getAttribute('aria-label') || e.textContent.trim(), e.tabIndex])""")
        self.assertEqual([c[0] for c in controls],
                         ["play", "timeline", "mute", "volume", "loop", "copy-link", "fullscreen", "help"])
        for name, tag, label, tab in controls:
            self.assertTrue(label, f"{name} has no accessible name")
            self.assertGreaterEqual(tab, 0, f"{name} is not reached by Tab")
            if name not in ("timeline", "volume"):
                self.assertEqual(tag, "BUTTON", name)
        page.evaluate("document.activeElement && document.activeElement.blur(), 0")
        reached = []
        for _ in range(len(controls)):
            page.press("Tab")
            reached.append(page.evaluate("document.activeElement.id"))
        self.assertEqual(reached, [c[0] for c in controls if c[0] != "fullscreen" or
                                   page.evaluate("!document.getElementById('fullscreen').hidden")][:len(reached)])
        ring = page.evaluate("getComputedStyle(document.activeElement).outlineStyle")
        self.assertNotEqual(ring, "none", "no focus ring")

        # Mouse: play/pause, mute, the timeline.
        page.click_on("#play")
        page.wait_for("tusse.paused", 5, "pause by the button")
        page.click_on("#mute")
        self.assertTrue(page.evaluate("tusse.muted"))
        box = page.evaluate("(r => [r.left, r.top, r.width, r.height])"
                            "(document.getElementById('timeline').getBoundingClientRect())")
        page.click(box[0] + box[2] * 0.25, box[1] + box[3] / 2)
        self.assertAlmostEqual(self.seek_done(page, 1)["target"], 22.5, delta=90 / box[2] + 0.01)
        # A drag: the seeks that wait are one, the last.
        y = box[1] + box[3] / 2
        page.call("Input.dispatchMouseEvent", {"type": "mousePressed", "x": box[0] + box[2] * 0.5, "y": y,
                                               "button": "left", "buttons": 1, "clickCount": 1})
        for part in (0.55, 0.6, 0.7):
            page.call("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": box[0] + box[2] * part, "y": y,
                                                   "button": "left", "buttons": 1})
        page.call("Input.dispatchMouseEvent", {"type": "mouseReleased", "x": box[0] + box[2] * 0.7, "y": y,
                                               "button": "left", "buttons": 0, "clickCount": 1})
        page.wait_for("!tusse.seeking", 10, "the drag's seek")
        self.assertAlmostEqual(page.evaluate("tusse.showTime()"), 63.0, delta=90 / box[2] + 0.01)
        # Keyboard: the focused timeline, the focused mute button, M and the volume keys.
        page.evaluate("document.getElementById('timeline').focus(), 0")
        before = page.evaluate("tusse.showTime()")
        count = page.evaluate("tusse.seeks.length")
        page.press("ArrowUp")
        self.assertAlmostEqual(self.seek_done(page, count + 1)["target"], before + 5, delta=2 / RATE)
        page.evaluate("document.getElementById('mute').focus(), 0")
        page.press(" ")
        self.assertFalse(page.evaluate("tusse.muted"), "Space on the mute button")
        self.assertTrue(page.evaluate("tusse.paused"), "Space on a button is the button's")
        page.evaluate("document.activeElement.blur(), 0")
        page.press("m")
        self.assertTrue(page.evaluate("tusse.muted"))
        self.assertEqual(page.evaluate("tusseSound.gain.gain.value"), 0, "muted, the sound still reaches the ear")
        page.press("m")
        page.press("ArrowDown")
        page.press("ArrowDown")
        self.assertAlmostEqual(page.evaluate("tusse.volume"), 0.8)
        self.assertAlmostEqual(page.evaluate("tusseSound.gain.gain.value"), 0.8, places=5)
        page.press("ArrowUp")
        self.assertAlmostEqual(page.evaluate("tusse.volume"), 0.9)
        page.press("?")
        self.assertFalse(page.evaluate("document.getElementById('keys').hidden"), "? lists the keys")
        page.press("?")

        # The bar hides after stillness in play, and a tap brings it back without pausing.
        page.press(" ")
        page.wait_for("!tusse.paused", 5, "play")
        page.evaluate("document.activeElement.blur(), 0")
        page.click(700, 100)  # a click on the picture: a pause, then play
        page.click(700, 100)
        moved = time.monotonic()
        page.wait_for("document.getElementById('bar').classList.contains('idle')", 6, "the bar to hide")
        self.assertGreater(time.monotonic() - moved, 2.0, "the bar hid too soon")
        self.assertFalse(page.evaluate("tusse.paused"))
        page.call("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": [{"x": 400, "y": 200}]})
        page.call("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})
        page.wait_for("!document.getElementById('bar').classList.contains('idle')", 5, "the bar after a tap")
        page.sleep(0.3)
        self.assertFalse(page.evaluate("tusse.paused"), "the tap that showed the bar paused the show")
        # On a touch screen the controls are at least 44 CSS pixels.
        page.call("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 1})
        page.call("Emulation.setEmulatedMedia", {"features": [{"name": "pointer", "value": "coarse"}]})
        sizes = page.evaluate("Array.from(document.querySelectorAll('#bar button:not([hidden]), #timeline'))"
                              ".map(e => (r => [e.id, r.width, r.height])(e.getBoundingClientRect()))")
        for name, width, height in sizes:
            self.assertGreaterEqual(min(width, height), 44, f"{name} on a touch screen")
        self.assertEqual(page.problems(), [])

    def test_the_media_session(self):
        page = self.playing_page(before_load=[SESSION])
        metadata = page.evaluate("(m => m && [m.title, m.artwork.map(a => a.src)])(navigator.mediaSession.metadata)")
        self.assertEqual(metadata[0], "TUSSE!!!!1")
        self.assertEqual(metadata[1], [page.evaluate("document.querySelector('link[rel=icon]').href")])
        self.assertEqual(sorted(page.evaluate("Object.keys(tusseHandlers)")),
                         ["pause", "play", "seekbackward", "seekforward", "seekto"])
        self.assertEqual(page.evaluate("navigator.mediaSession.playbackState"), "playing")
        page.evaluate("tusseHandlers.pause({action: 'pause'}), 0")
        self.assertTrue(page.evaluate("tusse.paused"))
        self.assertEqual(page.evaluate("navigator.mediaSession.playbackState"), "paused")
        page.evaluate("tusseHandlers.seekto({action: 'seekto', seekTime: 40}), 0")
        self.assertEqual(self.seek_done(page, 1)["target"], 40)
        page.evaluate("tusseHandlers.seekforward({action: 'seekforward'}), 0")
        self.assertEqual(self.seek_done(page, 2)["target"], 50)
        page.evaluate("tusseHandlers.seekbackward({action: 'seekbackward', seekOffset: 5}), 0")
        self.assertEqual(self.seek_done(page, 3)["target"], 45)
        position = page.evaluate("tussePositions[tussePositions.length - 1]")
        self.assertEqual((position["duration"], position["playbackRate"]), (90, 1))
        self.assertAlmostEqual(position["position"], 45, delta=0.1)
        page.evaluate("tusseHandlers.play({action: 'play'}), 0")
        self.assertFalse(page.evaluate("tusse.paused"))
        page.wait_for("tusse.showTime() > 45.5", 10, "play")
        self.assertEqual(page.problems(), [])


class PlayerStillsTest(browser.BrowserTestCase):
    """Stills and sound after seeks on a stepped clock of 60 a second, against the capture's.

    The capture runs at 4 frames a second, all of them drawn: each of its
    stills follows a frame a quarter of a second before it, where the page's
    seek draws only the two frames of 60 a second before it. Equal pictures
    show that what a frame carries to the next is no more than that."""

    @classmethod
    def setUpClass(cls):
        cls.folder = browser.page_folder()
        capture = os.environ.get("TUSSE_WEB_CAPTURE", "")
        if not os.access(capture, os.X_OK):
            raise unittest.SkipTest(f"no capture program at {capture!r}: build the release preset")
        cls.work = tempfile.mkdtemp(prefix="tusse-web-seek-")
        cls.addClassCleanup(shutil.rmtree, cls.work, True)
        stage = os.environ.get("TUSSE_WEB_STAGE", "")
        last = max(seconds for _, seconds, _ in STILL_KEYS)
        started = time.monotonic()
        run = subprocess.run([capture, "--stage", stage, "--fps", str(CAPTURE_FPS), "--from", "0",
                              "--to", str(last + 1.0 / CAPTURE_FPS), "--out", os.path.join(cls.work, "desktop")],
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=300)
        if run.returncode != 0:
            raise AssertionError(f"{capture} failed ({run.returncode}): {run.stderr.decode()[-2000:]}")
        print(f"\nthe native capture to {last} s in {time.monotonic() - started:.1f} s")
        cls.start(cls.folder)

    def test_stills_and_sound_after_seeks_match_the_capture(self):
        page = self.new_page()
        page.before_load(SENT)
        page.navigate(f"{self.server.url}?test=1&fps=60&autostart=1&scale=1")
        page.wait_for("window.tusse && tusse.frames > 0", browser.READY_TIMEOUT, "the first stepped frame")
        # Space pauses, and as a gesture gives the page its sound output,
        # whose copy of the ring shows what the seek put there.
        page.press(" ")
        page.wait_for("tusse.paused && tusse.audio", 10, "the pause and the output")
        failures = []
        for count, (key, seconds, what) in enumerate(STILL_KEYS, 1):
            frame = page.evaluate("tussePage.grabList = [tusse.frames], tusse.frames")
            sent = page.evaluate("tusseSent.length")
            page.press(key)
            record = page.wait_for(f"tusse.seeks.length >= {count} && !tusse.seeking && tusse.grabs[{frame}]"
                                   f" && tusse.seeks[{count - 1}]", 20, f"the still after {key}")
            self.assertEqual(record["target"], seconds, key)
            self.assertEqual(page.evaluate("tusse.showTime()"), seconds, "the paused clock after the seek")
            width, height, rgb = browser.png_rgb(browser.data_url_png(page.evaluate(f"tusse.grabs[{frame}]")))
            self.assertEqual((width, height), (640, 480))
            folder = os.path.join(self.work, "desktop")
            with open(os.path.join(folder, f"frame_{round(seconds * CAPTURE_FPS):06d}.png"), "rb") as f:
                desktop = browser.png_rgb(f.read())[2]
            value = browser.psnr(rgb, desktop)
            print(f"after {key:10s} {seconds:5.1f} s  {value:7.2f} dB  {record['ms']:6.1f} ms  {what}")
            if value < THRESHOLD_DB:
                failures.append(f"{key} to {seconds} s ({what}): {value:.2f} dB")
            # The seek's fill of the ring: the soundtrack's samples from that
            # time, as the capture's device took them for its frame.
            fill = page.evaluate(f"tusseSent.slice({sent}).find(m => m.type === 'write' && m.offset === 0)")
            self.assertIsNotNone(fill, f"no fill of the ring after {key}")
            self.assertGreater(fill["bytes"], 4 * RATE - 4100)
            want = wav_samples(os.path.join(folder, "sound.wav"), 2 * round(seconds * RATE), 2 * FRAME)
            got = fill["head"][:2 * FRAME]
            self.assertEqual(len(got), len(want))
            worst = max(abs(a - b) for a, b in zip(got, want))
            self.assertLessEqual(worst, 1, f"the sound after {key} is not the soundtrack's at {seconds} s")
            if any(want) and seconds > 0:
                shifted = max(abs(a - b) for a, b in zip(got[2:], want))
                self.assertGreater(shifted, 1, "a frame's shift of the sound would not be seen")
        self.assertEqual(failures, [], f"stills below {THRESHOLD_DB} dB")
        self.assertEqual(page.problems(allowed=browser.READ_BACK), [])


if __name__ == "__main__":
    browser.main()
