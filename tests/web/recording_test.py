"""The show's recording and the page kept offline, in headless Chromium.

A page whose browser gives no WebGL 2 says so in one line and plays the
recording with the player's keys from a #t= link; a live page never asks
for the recording, links to it, and offers it when its frames miss the
screen's refreshes, switching on the click from where the show stood. The page's worker keeps this build's files: a second
visit with no network comes to "click to start" and plays, and a browser
that holds an older build's worker gets the new build's files at the next
load, the older build's cache dropped. The recording is kept once played,
and plays offline from its copy. The recording's size and PSNR are
checked where it is made (tools/web.sh).
"""

import json
import os
import shutil
import tempfile
import time
import unittest

import browser
from host_test import HEADERS

NO_WEBGL2 = ("(() => { const get = HTMLCanvasElement.prototype.getContext;"
             " HTMLCanvasElement.prototype.getContext = function(kind, ...rest) {"
             " return kind === 'webgl2' ? null : get.call(this, kind, ...rest); }; })()")
# The worker in charge of the page, activated.
CONTROLLED = ("navigator.serviceWorker.getRegistration().then(r => !!(r && r.active &&"
              " r.active.state === 'activated' && navigator.serviceWorker.controller))")
# Each cache of the page's origin: {name: [entries, bytes]}.
CACHES = ("(async () => { const out = {}; for (const name of await caches.keys()) {"
          " const cache = await caches.open(name); let bytes = 0, urls = [];"
          " for (const request of await cache.keys()) { urls.push(request.url);"
          " bytes += (await (await cache.match(request)).arrayBuffer()).byteLength; }"
          " out[name] = [urls, bytes]; } return out; })()")


def worker_build(folder):
    """The build name and file list the layout wrote into the folder's sw.js."""
    with open(os.path.join(folder, "sw.js"), encoding="utf-8") as f:
        text = f.read()
    start = text.index("build=") + len("build=")
    return json.loads(text[start:text.index(";", start)])


class RecordingTest(browser.BrowserTestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = browser.page_folder()
        if "tusse.mp4" not in browser.page_files(cls.folder)["files"]:
            raise unittest.SkipTest(f"{cls.folder} has no recording: tools/web.sh lays the page out with one")
        cls.root = tempfile.mkdtemp(prefix="tusse-web-recording-")
        cls.addClassCleanup(shutil.rmtree, cls.root, True)
        os.symlink(os.path.abspath(cls.folder), os.path.join(cls.root, "page"))
        # On a strict host: the policy must let the recording and the worker in.
        cls.start(cls.root, HEADERS)

    def test_without_webgl2_the_recording_plays_with_the_players_keys(self):
        page = self.new_page()
        page.before_load(NO_WEBGL2)
        page.navigate(self.server.url + "page/#t=30")
        page.wait_state("ready", browser.READY_TIMEOUT)
        mode, why, prompt = page.evaluate("[tusse.mode, document.querySelector('.recording-note').textContent,"
                                          " document.getElementById('start').textContent]")
        self.assertEqual(mode, "recording")
        self.assertIn("WebGL 2", why)
        self.assertNotIn("\n", why)
        self.assertEqual(prompt, "click to start at 0:30.0")
        page.click_on("#start")
        page.wait_for("tusse.state === 'running' && tusse.showTime() > 30.2", 10, "the recording playing past 30.2 s")
        page.press(" ")
        page.wait_for("tusse.paused", 5)
        held = page.evaluate("tusse.showTime()")
        page.sleep(0.5)
        self.assertEqual(page.evaluate("tusse.showTime()"), held, "the clock stands while paused")
        page.press("ArrowRight")
        seek = page.wait_for("tusse.seeks.find(s => s.key === 'ArrowRight')", 5, "the seek's picture")
        self.assertAlmostEqual(seek["target"], held + 5, delta=0.01)
        self.assertAlmostEqual(page.evaluate("tusse.showTime()"), held + 5, delta=0.05)
        self.assertTrue(page.evaluate("tusse.paused"), "a seek keeps the pause")
        page.press(" ")
        page.wait_for(f"!tusse.paused && tusse.showTime() > {held + 5.2}", 5, "play going on after the seek")
        self.assertEqual(page.problems(), [])

    def test_live_frames_that_miss_the_refreshes_offer_the_recording(self):
        page = self.new_page()
        page.navigate(self.server.url + "page/")
        page.wait_state("ready", browser.READY_TIMEOUT)
        link = page.evaluate("document.querySelector('.recording-link').href")
        self.assertIn("recording=1", link)
        page.click_on("#start")
        page.wait_for("tusse.state === 'running' && tusse.frames > 5", 30, "the live show playing")
        self.assertEqual(page.evaluate("tusse.mode"), "live")
        self.assertIsNone(page.evaluate("document.querySelector('.recording-offer')"))
        # A screen of a refresh every millisecond: every frame misses it.
        page.evaluate("tusseScreen.refresh = 1, 0")
        page.wait_for("(b => b && !b.hidden)(document.querySelector('.recording-offer'))", 10,
                      "the offer of the recording")
        self.assertEqual(page.evaluate("tusse.mode"), "live", "nothing changes before the click")
        at = page.evaluate("tusse.showTime()")
        page.click_on(".recording-offer")
        page.wait_for(f"tusse.mode === 'recording' && !tusse.paused && tusse.showTime() > {at + 0.3}", 10,
                      "the recording playing on from the live show's moment")
        # The recording's first frame (no GL calls) is the live show's moment.
        first = page.evaluate("tusse.frameLog.find(f => f[2] === 0)[1]")
        self.assertGreaterEqual(first, at - 0.05)
        self.assertLess(first, at + 0.5)
        page.sleep(0.5)
        # Only the recording's frames are presented now: the live show's are held.
        self.assertEqual(page.evaluate("tusse.frameLog.slice(-5).map(f => f[2])"), [0] * 5)
        self.assertEqual(page.evaluate("getComputedStyle(document.getElementById('canvas')).display"), "none")

    def test_a_second_visit_without_network_starts_and_plays(self):
        # A server of its own, closed for the second visit: nothing answers.
        server = browser.Server(self.folder, HEADERS)
        self.addCleanup(server.close)
        page = self.new_page(worker=True)
        page.network_watch()
        page.navigate(server.url)
        page.wait_state("ready", browser.READY_TIMEOUT)
        page.wait_for(CONTROLLED, 30, "the page's worker in charge")
        asked = [r["url"] for r in page.requests.values()]
        self.assertFalse([url for url in asked if url.endswith(".mp4")], "the live page asks for no recording")
        build = worker_build(self.folder)
        kept = page.evaluate(CACHES)
        self.assertEqual(list(kept), ["tusse-" + build["name"]])
        urls, cached_bytes = kept["tusse-" + build["name"]]
        self.assertEqual(sorted(urls), sorted([server.url] + [server.url + path for path in build["files"]]))
        # The recording, once played, is kept too.
        page.navigate(server.url + "?recording=1")
        page.wait_state("ready", browser.READY_TIMEOUT)
        page.click_on("#start")
        recording = server.url + build["recording"]
        page.wait_for(f"caches.open('tusse-{build['name']}').then(c => c.match({recording!r})).then(r => !!r)", 30,
                      "the recording in the cache")

        server.close()
        page.call("Network.emulateNetworkConditions", {"offline": True, "latency": 0, "downloadThroughput": -1,
                                                       "uploadThroughput": -1})
        started = time.monotonic()
        page.navigate(server.url + "?again")
        page.wait_state("ready", browser.READY_TIMEOUT)
        ready_seconds = time.monotonic() - started
        page.click_on("#start")
        page.wait_for("tusse.state === 'running' && tusse.frames > 10", 30, "frames of the offline show")
        print(f"offline: {len(urls)} files, {cached_bytes} bytes cached (and the recording);"
              f" \"click to start\" after {ready_seconds:.1f} s")
        # The recording from its copy, seeking by ranges of it.
        page.navigate(server.url + "?recording=1#t=60")
        page.wait_state("ready", browser.READY_TIMEOUT)
        page.click_on("#start")
        page.wait_for("tusse.mode === 'recording' && tusse.showTime() > 60.2", 10, "the offline recording at 60 s")
        self.assertEqual(page.problems(allowed=("ERR_INTERNET_DISCONNECTED", "ERR_CONNECTION_REFUSED")), [])

    def test_a_new_build_replaces_the_old_at_the_next_load(self):
        # Two layouts of the same program and data, the second with one
        # script changed; the site's folder moves from the first to the second.
        work = tempfile.mkdtemp(prefix="tusse-web-builds-")
        self.addCleanup(shutil.rmtree, work, True)
        shell = os.path.join(work, "shell")
        shutil.copytree(os.environ.get("TUSSE_WEB_SHELL", ""), shell)
        first = browser.lay_out_page(os.path.join(work, "first"))
        with open(os.path.join(shell, "page.js"), "a", encoding="utf-8") as f:
            f.write("tusse.layoutMark = 'second';\n")
        saved = os.environ["TUSSE_WEB_SHELL"]
        os.environ["TUSSE_WEB_SHELL"] = shell
        try:
            second = browser.lay_out_page(os.path.join(work, "second"))
        finally:
            os.environ["TUSSE_WEB_SHELL"] = saved
        builds = [worker_build(first)["name"], worker_build(second)["name"]]
        self.assertNotEqual(builds[0], builds[1])
        site = os.path.join(self.root, "site")
        os.symlink(first, site)
        self.addCleanup(os.remove, site)

        page = self.new_page(worker=True)
        page.navigate(self.server.url + "site/")
        page.wait_state("ready", browser.READY_TIMEOUT)
        page.wait_for(CONTROLLED, 30, "the first build's worker in charge")
        self.assertIsNone(page.evaluate("tusse.layoutMark || null"))

        os.remove(site)
        os.symlink(second, site)
        page.navigate(self.server.url + "site/")
        page.wait_state("ready", browser.READY_TIMEOUT)
        self.assertEqual(page.evaluate("tusse.layoutMark"), "second", "the new build's script at the next load")
        scripts = page.evaluate("Array.from(document.scripts, s => s.src.split('/').pop()).filter(s => s)")
        self.assertTrue(set(scripts) <= set(worker_build(second)["files"]), scripts)
        page.wait_for(f"caches.keys().then(k => k.join() === 'tusse-{builds[1]}')", 30,
                      "the first build's cache dropped for the second's")
        self.assertEqual(page.problems(), [])


if __name__ == "__main__":
    browser.main()
