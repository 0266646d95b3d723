#!/usr/bin/env bash
# Builds build/windows/tusse-win64.zip: the content with the Linux build
# (release preset), the program cross-built for 64-bit Windows (windows
# preset), and box_text.exe for the Wine tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh windows
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target content
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)" --target zip box_text
echo "built build/windows/tusse-win64.zip"
