#!/usr/bin/env bash
# Builds the show as a web page in build/web/ (WebAssembly, WebGL 2, Web Audio)
# and build/tusse-web.zip of the same files beside it, for any static web server.
# The content comes from the Linux build (release preset), the libraries from
# Debian's sources (tools/web-libs.sh), the page from the web preset.
# --serve: then serves build/web/ on 127.0.0.1 until interrupted.
# Usage: web.sh [--serve]
set -euo pipefail
serve=""
case "${1:-}" in
  --serve) serve=1 ;;
  "") ;;
  *) echo "usage: web.sh [--serve]" >&2; exit 2 ;;
esac
cd "$(dirname "$0")/.."
bash tools/setup.sh web
# emscripten's JS optimiser looks for acorn there
export NODE_PATH=/usr/share/nodejs
# Only the content is taken from the Linux build. A build tree already set up
# (by play.sh or test.sh) keeps its settings; a new one leaves the tests and
# benchmarks out, as they need packages of their own.
[ -f build/release/CMakeCache.txt ] || cmake --preset release -DTUSSE_TESTS=OFF -DTUSSE_BENCH=OFF >/dev/null
cmake --build --preset release -j "$(nproc)" --target content icons tusse-capture
bash tools/web-libs.sh build/web-deps/work build/web-deps/prefix

# The show's recording, for browsers where it cannot run live: made again
# only when the capture program, the content or these settings changed.
# Its bounds: at most 10 MB, and at least 38 dB PSNR over the whole show
# (the encoder's, from its error over all frames against those it was given).
recording=$PWD/build/web-recording
capture=(--web --fps 60 --size 640x480 --stats)
stage=build/release/stage
# (A stage may lack the archive or the loose data/.)
key=$({ echo "${capture[*]}"; cd "$stage" && { find tusse-capture vazov.tmp data -type f 2>/dev/null || true; } |
        LC_ALL=C sort | xargs sha256sum; } | sha256sum | cut -c1-64)
if [ "$(cat "$recording/key" 2>/dev/null)" != "$key" ]; then
  rm -rf "$recording"
  mkdir -p "$recording"
  echo "making the recording (about a minute on two cores)"
  # bash's `time` counts the processor time of the capture and its ffmpegs.
  TIMEFORMAT="%U %S"
  if ! { time SDL_AUDIODRIVER=dummy "$stage/tusse-capture" --stage "$stage" "${capture[@]}" --out "$recording/tusse.mp4" \
           2>"$recording/capture.log" ; } 2>"$recording/cpu"; then
    tail -n 20 "$recording/capture.log" >&2
    echo "web.sh: the capture failed (build/web-recording/capture.log)" >&2
    exit 1
  fi
  # Each part's encoder says its frames and its PSNR over them ("Global");
  # the whole's is that of the summed error.
  psnr=$(awk '/\[libx264 @/ && /frame [IPB]:/ { sub(/.*frame [IPB]:/, ""); frames += $1 }
              /\[libx264 @/ && /kb\/s:/ && !/frame [IPB]:/ { match($0, /Global:[0-9.]+/)
                g = substr($0, RSTART + 7, RLENGTH - 7); error += frames * 10 ^ (-g / 10); total += frames; frames = 0 }
              END { if (total > 0) printf "%.2f\n", -10 * log(error / total) / log(10) }' "$recording/capture.log")
  bytes=$(stat -c %s "$recording/tusse.mp4")
  cpu=$(awk '{ printf "%.0f\n", $1 + $2 }' "$recording/cpu")
  echo "$bytes $psnr $cpu" >"$recording/figures"
  if [ -z "$psnr" ] || [ "$bytes" -gt 10000000 ] || awk -v p="$psnr" 'BEGIN { exit !(p < 38) }'; then
    echo "web.sh: the recording misses its bounds: $bytes bytes (at most 10000000), PSNR ${psnr:-unknown} dB" \
         "(at least 38)" >&2
    exit 1
  fi
  echo "$key" >"$recording/key"
fi
read -r rec_bytes rec_psnr rec_cpu <"$recording/figures"
echo "recording: $rec_bytes bytes, PSNR $rec_psnr dB against the drawn frames, made in $rec_cpu processor seconds"

cmake --preset web -DTUSSE_WEB_RECORDING="$recording/tusse.mp4" >/dev/null
cmake --build --preset web -j "$(nproc)" --target web_page

rm -rf build/web
cp -r build/web-build/page build/web
# The zip, beside the folder that is uploaded: the page's files only, named
# in a fixed order, without the owners' and times' extra fields.
rm -f build/tusse-web.zip
(cd build/web && find . -type f | LC_ALL=C sort | zip -X -q -D ../tusse-web.zip -@)
page_bytes=$(find build/web -type f -printf '%s\n' | awk '{ n += $1 } END { print n }')
echo "built build/web/: $page_bytes bytes ($((page_bytes - rec_bytes)) without the recording);" \
     "build/tusse-web.zip: $(stat -c %s build/tusse-web.zip) bytes"

[ -n "$serve" ] || exit 0
# Port 0: the system picks a free one; the address is printed once bound.
# .wasm is named outright: without application/wasm the browser compiles
# it the slow way and says so in the console. A video seeks by asking for
# ranges of its file, which the plain server does not give.
exec /usr/bin/python3 - build/web <<'PY'
import functools, http.server, os, re, sys


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".wasm": "application/wasm",
                      ".js": "text/javascript", ".webmanifest": "application/manifest+json"}

    def do_GET(self):
        asked = re.fullmatch(r"bytes=(\d+)-(\d*)", self.headers.get("Range", ""))
        name = self.translate_path(self.path)
        if not asked or not os.path.isfile(name):
            return super().do_GET()
        size = os.path.getsize(name)
        first, last = int(asked[1]), min(int(asked[2] or size - 1), size - 1)
        if first > last:
            self.send_error(416)
            return
        self.send_response(206)
        for header, value in (("Content-Type", self.guess_type(name)), ("Content-Length", str(last - first + 1)),
                              ("Content-Range", f"bytes {first}-{last}/{size}")):
            self.send_header(header, value)
        self.end_headers()
        with open(name, "rb") as f:
            f.seek(first)
            self.wfile.write(f.read(last - first + 1))


handler = functools.partial(Handler, directory=sys.argv[1])
with http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler) as server:
    print(f"http://127.0.0.1:{server.server_address[1]}/", flush=True)
    print("serving build/web/ there until Ctrl+C", file=sys.stderr, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
PY
