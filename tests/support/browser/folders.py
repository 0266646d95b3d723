"""The page's folder: where the test finds it, what it holds, and pages laid out anew."""

import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest


def page_folder():
    """The page folder the test was given (TUSSE_WEB_PAGE), which must hold the page."""
    folder = os.environ.get("TUSSE_WEB_PAGE", "")
    if not os.path.isfile(os.path.join(folder, "index.html")):
        raise unittest.SkipTest(f"no page in {folder!r}: build the web preset's web_page target")
    return folder


def page_files(folder):
    """index.html's list of the page's files: {"files": {name: {"path", "bytes"}}, "data": [names]}."""
    with open(os.path.join(folder, "index.html"), encoding="utf-8") as f:
        found = re.search(r'<script id="tusse-files" type="application/json">(.*?)</script>', f.read(), re.S)
    if not found:
        raise AssertionError(f"{folder}/index.html has no list of files")
    return json.loads(found.group(1))


def shell_paths(folder):
    """The hashed paths of the scripts and style sheet index.html asks for itself."""
    with open(os.path.join(folder, "index.html"), encoding="utf-8") as f:
        return re.findall(r'<(?:script src|link rel="stylesheet" href)="([^"]+)"', f.read())


def page_path(folder, name):
    """Where the page keeps `name` (tusse.js, vazov.tmp, ...): its hashed path."""
    return page_files(folder)["files"][name]["path"]


def lay_out_page(target, leave_out=(), archive=True):
    """A page laid out in `target` as the web build lays out its own (page_layout.cmake), from
    the program the web build made and the release stage less the stage-relative names in
    `leave_out`; without `archive` the stage's vazov.tmp is left out too, so that the loose
    data/ is what the page serves."""
    names = {key: os.environ.get(f"TUSSE_WEB_{key}", "") for key in ("STAGE", "PROGRAM", "SHELL", "LAYOUT")}
    if not all(names.values()) or not os.path.isdir(names["STAGE"]):
        raise unittest.SkipTest(f"no release stage or web program to lay out a page from: {names}")
    stage = tempfile.mkdtemp(prefix="tusse-web-stage-")
    try:
        skip = set(leave_out) | (set() if archive else {"vazov.tmp"})
        for name in ["vazov.tmp"] + [os.path.relpath(os.path.join(parent, f), names["STAGE"])
                                     for parent, _, files in os.walk(os.path.join(names["STAGE"], "data"))
                                     for f in files]:
            source = os.path.join(names["STAGE"], name)
            if name in skip or not os.path.exists(source):
                continue
            os.makedirs(os.path.dirname(os.path.join(stage, name)), exist_ok=True)
            os.symlink(source, os.path.join(stage, name))
        run = subprocess.run(["cmake", f"-DSHELL={names['SHELL']}", f"-DSTAGE={stage}",
                              f"-DPROGRAM={names['PROGRAM']}", f"-DPAGE={target}", "-P", names["LAYOUT"]],
                             stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
        if run.returncode != 0:
            raise AssertionError(f"laying out {target} failed: {run.stderr[-2000:]}")
    finally:
        shutil.rmtree(stage, ignore_errors=True)
    return target
