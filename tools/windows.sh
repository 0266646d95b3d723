#!/usr/bin/env bash
# Builds build/windows/tusse-win64.zip: the content with the Linux build
# (release preset), the program cross-built for 64-bit Windows (windows
# preset), and box_text.exe for the Wine tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh windows
# Only the content is taken from the Linux build. A build tree already set up
# (by play.sh or test.sh) keeps its settings; a new one leaves the tests and
# benchmarks out, as they need packages of their own.
[ -f build/release/CMakeCache.txt ] || cmake --preset release -DTUSSE_TESTS=OFF -DTUSSE_BENCH=OFF >/dev/null
cmake --build --preset release -j "$(nproc)" --target content
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)" --target zip box_text
echo "built build/windows/tusse-win64.zip"
