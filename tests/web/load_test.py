"""The page before the show starts, as a visitor on a slow link or an unfit
browser meets it: progress from the first paint, each file fetched once, and
plain words on the page for whatever stops it."""

import os
import time
import urllib.parse

import browser

# 10 Mbit/s.
THROTTLED_BYTES_PER_SECOND = 10e6 / 8
THROTTLED_LATENCY_MS = 40
# The page's first paint: long before the download could have ended.
FIRST_PAINT_MS = 1000
# What a browser lacks, as a script run before the page's own takes it away,
# and the words the page must then say.
UNFIT_BROWSERS = [
    ("no WebGL 2",
     "const get = HTMLCanvasElement.prototype.getContext;"
     "HTMLCanvasElement.prototype.getContext = function(kind, ...rest) {"
     " return kind === 'webgl2' ? null : get.call(this, kind, ...rest); };",
     "no WebGL 2", "WebGL 2"),
    ("no WebAssembly", "delete window.WebAssembly;", "does not run WebAssembly", "WebAssembly"),
]


class LoadTest(browser.BrowserTestCase):
    @classmethod
    def setUpClass(cls):
        # Pages that lack their script or their WebAssembly.
        cls.start_folders("tusse-web-load-", ("tusse.js", "tusse.wasm"))
        # And one of a build without the recording.
        cls.recorded = "tusse.mp4" in cls.files["files"]
        browser.lay_out_page(os.path.join(cls.root.name, "unrecorded"))

    def paths_requested(self, page, url):
        """The page-relative paths of the page's requests, one entry a request."""
        return [urllib.parse.unquote(r["url"][len(url):].split("?")[0]) for r in page.requests.values()
                if r["url"].startswith(url)]

    def test_progress_on_a_slow_link_and_each_file_once(self):
        page = self.new_page()
        page.network_watch(THROTTLED_BYTES_PER_SECOND, THROTTLED_LATENCY_MS)
        url = f"{self.server.url}whole/"
        started = time.monotonic()
        page.navigate(url)
        page.wait_for("window.tusseLoad", 10, "the page's scripts")
        progress, texts = [], set()
        while page.state() == "loading":
            sample = page.evaluate("[tusse.progress.received, tusse.progress.total,"
                                   " document.getElementById('status-text').textContent,"
                                   " !document.getElementById('status').hidden]")
            progress.append(sample[:2])
            if sample[3]:
                texts.add(sample[2])
            if time.monotonic() - started > browser.READY_TIMEOUT:
                self.fail(f"not ready after {browser.READY_TIMEOUT} s: {progress[-1]}")
            page.sleep(0.1)
        page.wait_state("ready", 10)
        times = page.evaluate("({paint: (performance.getEntriesByName('first-contentful-paint')[0] || {}).startTime,"
                              " ready: tusse.readyTime, progress: tusse.progress})")
        total = sum(self.files["files"][name]["bytes"] for name in ["tusse.js", "tusse.wasm"] + self.files["data"])
        print(f"\nthrottled to {THROTTLED_BYTES_PER_SECOND * 8 / 1e6:.0f} Mbit/s: first paint {times['paint']:.0f} ms,"
              f" \"click to start\" {times['ready']:.0f} ms, {total} bytes")

        self.assertLess(times["paint"], FIRST_PAINT_MS)
        self.assertEqual(times["progress"], {"received": total, "total": total})
        self.assertTrue(all(t == total for _, t in progress), f"the total changed: {progress}")
        received = [r for r, _ in progress]
        self.assertEqual(received, sorted(received), "the progress went back")
        rising = sorted(set(r for r in received if 0 < r < total))
        self.assertGreaterEqual(len(rising), 5, f"the progress did not rise in steps: {rising}")
        shown = [t for t in texts if t.startswith("loading ") and t.endswith(" of 2.8 MB")]
        self.assertGreaterEqual(len(shown), 3, f"the page did not show the progress: {sorted(texts)}")

        # Each file once, only the page's own files, none before it is needed.
        requested = self.paths_requested(page, url)
        wanted = ["", *browser.shell_paths(self.folder),
                  *(self.files["files"][name]["path"] for name in ["tusse.js", "tusse.wasm"] + self.files["data"])]
        self.assertEqual(sorted(requested), sorted(wanted),
                         [(r["url"][len(url):], r["type"], r["initiator"], r["status"]) for r in page.requests.values()])
        fetched = sum(r["bytes"] for r in page.requests.values())
        print(f"{len(requested)} requests, {fetched} bytes")
        # The page itself, its scripts and style and the list in it, are a few kB.
        self.assertLessEqual(fetched - total, 64 * 1024)
        self.assertEqual(page.problems(), [])

    def test_an_unfit_browser_is_told_before_any_download(self):
        # Told why, and given the recording where the build has one.
        for case, script, words, lacking in UNFIT_BROWSERS:
            for where in ["unrecorded"] + (["whole"] if self.recorded else []):
                with self.subTest(case, where=where):
                    page = self.new_page()
                    page.before_load(script)
                    page.network_watch()
                    url = f"{self.server.url}{where}/"
                    page.navigate(url)
                    folder = os.path.join(self.root.name, where)
                    fetched = ["", *browser.shell_paths(folder)]
                    if where == "whole":
                        page.wait_state("ready", 10)
                        self.assertEqual(page.evaluate("tusse.mode"), "recording")
                        said = page.evaluate("document.querySelector('.recording-note').textContent")
                        self.assertIn(f"no {lacking}", said)
                        fetched.append(browser.page_path(folder, "tusse.mp4"))
                    else:
                        page.wait_state("failed", 10)
                        said = page.evaluate("document.getElementById('status-text').textContent")
                        self.assertIn(words, said)
                        self.assertTrue(page.evaluate("!document.getElementById('status').hidden"))
                    page.sleep(0.5)
                    self.assertEqual(sorted(set(self.paths_requested(page, url))), sorted(fetched),
                                     "the program or its data were fetched all the same")

    def test_a_missing_file_or_server_is_said_on_the_page(self):
        cases = [(f"no-{name}/", f"Could not load the show: {name}") for name in ("tusse.js", "tusse.wasm")]
        cases.append((None, "needs a web server"))
        for where, words in cases:
            with self.subTest(where or "file://"):
                page = self.new_page()
                if where:
                    page.navigate(f"{self.server.url}{where}")
                else:
                    page.navigate("file://" + os.path.abspath(os.path.join(self.folder, "index.html")))
                page.wait_state("failed", browser.READY_TIMEOUT)
                self.assertIn(words, page.evaluate("tusse.loadError"))
                self.assertIn(words, page.evaluate("document.body.innerText"))
                self.assertEqual(page.evaluate("tusse.frames"), 0)


if __name__ == "__main__":
    browser.main()
