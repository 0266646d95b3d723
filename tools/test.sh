#!/usr/bin/env bash
# Sets everything up and runs every test headless: the release build's suite,
# the same suite under ASan + UBSan, the threaded tests under TSan, and each
# fuzz target for a short while on its seed corpus; the Windows program is
# cross-built and played under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
jobs=$(nproc)

for preset in release asan tsan fuzz; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done

# The Windows zip (its program is tested under Wine by the release suite).
bash tools/windows.sh

# The sound tests never need a sound card; GL tests pick SDL's offscreen driver
# themselves, whole-program tests bring their own Xvfb.
export SDL_AUDIODRIVER=dummy
# Whole-program tests read a real X screen with OCR; one that fails is run once more
# before it counts: the farewell box's text has been seen to read empty once after
# the long run under ASan while the caption was found.
retry=(--repeat until-pass:2)
ctest --preset asan -j "$jobs" "${retry[@]}"
ctest --preset tsan -j "$jobs"
ctest --test-dir build/fuzz --output-on-failure
ctest --preset release -j "$jobs" "${retry[@]}"
