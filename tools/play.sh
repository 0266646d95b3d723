#!/usr/bin/env bash
# Sets everything up and plays the show. With no display it renders the show
# to a video file instead.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
# The show and its tools only: the tests and benchmarks need more packages.
cmake --preset release -DTUSSE_TESTS=OFF -DTUSSE_BENCH=OFF >/dev/null
cmake --build --preset release -j "$(nproc)"
stage=build/release/stage
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  cd "$stage" && exec ./tusse
fi
out=$(pwd)/build/tusse.mp4
echo "No display here: rendering the show to $out instead." >&2
(cd "$stage" && ./tusse-capture --out "$out")
echo "The show is in $out"
