#!/usr/bin/env bash
# Sets everything up and plays the show. With no display it renders the show
# to a video file instead.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
stage=build/release/stage
if [ ! -x "$stage/tusse" ]; then
  echo "The show program is not built yet: nothing to play." >&2
  exit 1
fi
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  cd "$stage" && exec ./tusse
fi
if [ ! -x "$stage/tusse-capture" ]; then
  echo "No display, and the capture program is not built yet: nothing to play." >&2
  exit 1
fi
out=$(pwd)/build/tusse.mp4
(cd "$stage" && ./tusse-capture --out "$out")
echo "No display here: the show was rendered to $out"
