#!/usr/bin/env bash
# Sets everything up and runs every test headless: the release build's suite,
# the layer's tests and the show's stills on OpenGL ES 3.0 (gles preset),
# the same suite under ASan + UBSan, the threaded tests under TSan, and each
# fuzz target for a short while on its seed corpus; the Windows program is
# cross-built and played under Wine; the web page is built and played in
# headless Chromium; then the Debian package is built, installed, tried and
# removed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh test
jobs=$(nproc)

# gles after release: its show test compares with the release build's capture.
for preset in release gles asan tsan fuzz; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done

# The Windows zip (its program is tested under Wine by the release suite).
bash tools/windows.sh
# The web page (its tests drive it in headless Chromium).
bash tools/web.sh

# The sound tests never need a sound card; GL tests pick SDL's offscreen driver
# themselves, whole-program tests bring their own Xvfb.
export SDL_AUDIODRIVER=dummy
ctest --preset asan -j "$jobs"
ctest --preset tsan -j "$jobs"
ctest --test-dir build/fuzz --output-on-failure
ctest --preset release -j "$jobs"
ctest --preset gles -j "$jobs"
ctest --preset web
# The Windows build's own tests, through Wine on an X server of their own.
cmake --build --preset windows -j "$jobs"
xvfb-run -a -s "-screen 0 640x480x24 -noreset" bash tools/wine-session.sh build/windows/wine \
  ctest --test-dir build/windows --output-on-failure
bash tools/package_test.sh
