#!/usr/bin/python3
"""The page's size and speed in headless Chromium with SwiftShader's WebGL 2.

Usage: /usr/bin/python3 bench/web/web_bench.py [PAGE_FOLDER] [--seconds S] [--scale N] [--zip FILE]

PAGE_FOLDER: the page (default build/web, which tools/web.sh makes, else the
web build's build/web-build/page). Prints the page's files and bytes, as
they are and gzipped (and a zip's, given or found beside the page folder,
not counted in the page); on a link throttled to 10 Mbit/s, the first paint
and "click to start"; unthrottled, the time from load to "ready", from the
starting click to the first frame of the show, the times between presented
frames over S seconds of play (default: the whole show, to its end):
median, 90th and 99th percentile, each scene's median and 99th percentile
with the WebGL calls and draws a frame sent, and how long the picture takes
to come back after the GL context is lost and given back. --scale N (1, 2,
4) has the page draw at render scale N (its scale=N setting) in its 800x600
window, so that the frame times of each scene can be set side by side for the
render scales; without it the page picks its own (1 in that window).
SwiftShader draws on the processor, so the frame times say how heavy the page
is, not what a real GPU gives. Then seeks: from a key to its new picture
presented, for times in every scene, while playing and while paused (--seeks:
only these).
"""

import argparse
import contextlib
import glob
import gzip
import os
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# The browser harness the web tests share.
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
import browser  # noqa: E402


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def folder_size(folder):
    """(files, bytes, bytes gzipped file by file, as a server sends them compressed)."""
    count = total = zipped = 0
    for parent, _, names in os.walk(folder):
        for name in names:
            if name.endswith(".zip"):
                continue
            count += 1
            with open(os.path.join(parent, name), "rb") as f:
                data = f.read()
            total += len(data)
            zipped += len(gzip.compress(data, 9))
    return count, total, zipped


def throttled(folder):
    """First paint and "click to start" on a 10 Mbit/s link with 40 ms of latency."""
    server = browser.Server(folder)
    try:
        chromium = browser.Browser()
        try:
            page = chromium.new_page()
            page.network_watch(10e6 / 8, 40)
            page.navigate(server.url)
            page.wait_state("ready", browser.READY_TIMEOUT)
            times = page.evaluate("[(performance.getEntriesByName('first-contentful-paint')[0] || {}).startTime,"
                                  " tusse.readyTime]")
        finally:
            chromium.close()
    finally:
        server.close()
    return [("10 Mbit/s: first paint", f"{times[0]:.0f} ms", "first contentful paint, from navigation"),
            ("10 Mbit/s: \"click to start\"", f"{times[1]:.0f} ms", "from navigation")]


# The show's scenes by the show time they start at, as bench/show has them.
SCENES = (("opening", 0.0), ("first object", 25.55), ("second object", 51.0), ("closing", 76.8))


def scene_rows(log):
    """Each scene's frame times and WebGL calls and draws a frame, from tusse.frameLog entries."""
    rows = []
    ordered = sorted(log)
    for index, (name, start) in enumerate(SCENES):
        end = SCENES[index + 1][1] if index + 1 < len(SCENES) else float("inf")
        # A frame's time is the gap before it; the scene is the show time it drew.
        frames = [(b[0] - a[0], b[2], b[3]) for a, b in zip(ordered, ordered[1:]) if start <= b[1] < end]
        if not frames:
            continue
        gaps = [f[0] for f in frames]
        rows.append((f"  {name}", f"{percentile(gaps, 50):.1f} ms",
                     f"median; 99th percentile {percentile(gaps, 99):.1f} ms over {len(gaps)} frames;"
                     f" {percentile([f[1] for f in frames], 50):.0f} WebGL calls and"
                     f" {percentile([f[2] for f in frames], 50):.0f} draws a frame"))
    return rows


def gl_loss(page):
    """Milliseconds from the lost context's return to the next frame presented."""
    page.gl_lose()
    page.wait_for("tusse.glLost", 5, "webglcontextlost")
    page.sleep(0.5)
    restored = page.gl_restore()
    return page.wait_for("tusse.glBackTime", 5, "the picture's return") - restored


@contextlib.contextmanager
def page_session(folder):
    """(the server's address, a page) in a browser of its own, on a server of the page folder;
    both stopped after."""
    server = browser.Server(folder)
    try:
        chromium = browser.Browser()
        try:
            yield server.url, chromium.new_page()
        finally:
            chromium.close()
    finally:
        server.close()


def play(folder, seconds, scale):
    rows = []
    with page_session(folder) as (url, page):
        start = time.monotonic()
        page.navigate(url + (f"?test=1&scale={scale}" if scale else ""))
        page.wait_state("ready", browser.READY_TIMEOUT)
        rows.append(("load to \"ready\"", f"{time.monotonic() - start:.2f} s", "navigation to the click prompt"))
        page.click(*page.center_of("#canvas"))
        page.wait_for("tusse.firstFrameTime !== undefined && tusse.frames > 0", 30, "the first frame")
        first = page.evaluate("tusse.firstFrameTime - tusse.clickTime")
        rows.append(("click to first frame", f"{first:.1f} ms", f"audio: {page.evaluate('tusse.audio')}"))
        # Before the frames are measured: the page stops presenting at the show's end.
        rows.append(("GL context lost: picture back", f"{gl_loss(page):.0f} ms", "after it was given back"))
        # frameLog keeps the last 1000 presents: gathered every second,
        # to the end of the show unless a time is given.
        log = {}
        begin = page.evaluate("performance.now()") + 1000  # the picture settled after the loss
        page.sleep(1.0)
        while seconds is None or page.evaluate("performance.now()") - begin < seconds * 1000:
            page.sleep(1.0)
            for entry in page.evaluate("tusse.frameLog"):
                if entry[0] >= begin:
                    log[entry[0]] = entry
            if seconds is None and page.evaluate("tusse.state") != "running":
                break
        show = max(entry[1] for entry in log.values()) if log else 0.0
        presents = set(log)
        shown = page.evaluate("tusse.scale")
        said = [text for level, text in page.console if level == "info" and "tusse:" in text]
        problems = page.problems(allowed=("WebGL", "CONTEXT_LOST"))
    times = sorted(presents)
    gaps = [b - a for a, b in zip(times, times[1:])]
    if not gaps:
        raise SystemExit("no frames were presented")
    span = (times[-1] - times[0]) / 1000
    rows.append(("frames", f"{len(times)}", f"over {span:.1f} s of play, {len(gaps) / span:.1f} a second;"
                 f" the last drew show time {show:.2f} s"))
    for name, value in (("median", percentile(gaps, 50)), ("90th percentile", percentile(gaps, 90)),
                        ("99th percentile", percentile(gaps, 99)), ("longest", max(gaps))):
        rows.append((f"frame time, {name}", f"{value:.1f} ms", ""))
    rows.append(("render scale", f"{shown['render']}",
                 f"frames of {640 * shown['render']}x{480 * shown['render']} on a canvas of"
                 f" {shown['width']}x{shown['height']}{', asked for' if scale else ''}"
                 f"{'; fell back for the frame times' if shown['economy'] else ''}"))
    for text in said:
        rows.append(("  the page said", "", text))
    rows.append(("per scene", "", "the time between presents, by the show time each frame drew"))
    rows += scene_rows(log.values())
    if problems:
        rows.append(("console problems", str(len(problems)), str(problems[:3])))
    return rows


# Keys pressed for the seeks measured, and the scene each lands in; each
# twice, once while playing and once while paused.
SEEK_KEYS = [("1", "opening"), ("2", "opening"), ("3", "first object"), ("5", "first object"),
             ("6", "second object"), ("8", "second object"), ("9", "closing"), ("ArrowRight", "closing")]


def seeks(folder, scale):
    """Milliseconds from each seek's key to its new picture, by scene."""
    rows = []
    with page_session(folder) as (url, page):
        page.navigate(url + (f"?test=1&scale={scale}" if scale else ""))
        page.wait_state("ready", browser.READY_TIMEOUT)
        page.click(*page.center_of("#canvas"))
        page.wait_for("tusse.frames > 30", 30, "play")
        by_scene = {}
        count = 0
        for paused in (False, True):
            if paused:
                page.press(" ")
                page.wait_for("tusse.paused", 5, "the pause")
            for key, scene in SEEK_KEYS:
                page.sleep(0.5)  # the frames of play in between
                page.press(key)
                count += 1
                page.wait_for(f"tusse.seeks.length >= {count} && tusse.seeks[{count - 1}].shownMs !== null", 10,
                              f"the seek by {key}")
                record = page.evaluate(f"tusse.seeks[{count - 1}]")
                by_scene.setdefault(scene, []).append((record["shownMs"], record["target"], paused))
        render = page.evaluate("tusse.scale.render")
    rows.append(("seeks", "", f"key to the animation frame after the new picture, render scale {render}"))
    for scene, records in by_scene.items():
        values = [ms for ms, _, _ in records]
        rows.append((f"  {scene}", f"{max(values):.0f} ms",
                     "the longest; " + ", ".join(f"{t:.1f} s {'paused' if p else 'playing'} {ms:.0f} ms"
                                                 for ms, t, p in records)))
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    default = os.path.join(ROOT, "build", "web")
    if not os.path.isdir(default):
        default = os.path.join(ROOT, "build", "web-build", "page")
    parser.add_argument("page", nargs="?", default=default)
    parser.add_argument("--seconds", type=float, default=None, help="seconds of play (default: to the end)")
    parser.add_argument("--scale", type=int, choices=(1, 2, 4), default=None,
                        help="the render scale the page draws at (default: its own choice)")
    parser.add_argument("--zip", help="the page's zip (default: a .zip in or beside the page folder)")
    parser.add_argument("--seeks", action="store_true", help="only the seeks")
    options = parser.parse_args()
    if not os.path.isfile(os.path.join(options.page, "index.html")):
        raise SystemExit(f"no page in {options.page}: build the web preset's web_page target")

    if options.seeks:
        report(seeks(options.page, options.scale))
        return
    count, total, zipped = folder_size(options.page)
    rows = [("page", f"{total / 1e6:.2f} MB", f"{total} bytes in {count} files of {options.page}"),
            ("page gzipped", f"{zipped / 1e6:.2f} MB", f"{zipped} bytes, each file gzip -9")]
    files = browser.page_files(options.page)
    for name in ["index.html"] + sorted(files["files"]):
        path = os.path.join(options.page, files["files"][name]["path"] if name in files["files"] else name)
        rows.append((f"  {name}", f"{os.path.getsize(path) / 1e6:.3f} MB", os.path.relpath(path, options.page)))
    page = os.path.abspath(options.page)
    zips = [options.zip] if options.zip else sorted(glob.glob(os.path.join(os.path.dirname(page), "*.zip")))
    for path in zips:
        rows.append(("zip", f"{os.path.getsize(path) / 1e6:.2f} MB", f"{os.path.getsize(path)} bytes, {path}"))
    rows += throttled(options.page)
    rows += play(options.page, options.seconds, options.scale)
    rows += seeks(options.page, options.scale)
    report(rows)


def report(rows):
    width = max(len(r[0]) for r in rows)
    value_width = max(len(r[1]) for r in rows)
    for name, value, note in rows:
        print(f"{name:<{width}}  {value:>{value_width}}  {note}".rstrip())


if __name__ == "__main__":
    main()
