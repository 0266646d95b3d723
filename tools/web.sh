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
cmake --build --preset release -j "$(nproc)" --target content
bash tools/web-libs.sh build/web-deps/work build/web-deps/prefix
cmake --preset web >/dev/null
cmake --build --preset web -j "$(nproc)" --target web_page

rm -rf build/web
cp -r build/web-build/page build/web
# The zip, beside the folder that is uploaded: the page's files only, named
# in a fixed order, without the owners' and times' extra fields.
rm -f build/tusse-web.zip
(cd build/web && find . -type f | LC_ALL=C sort | zip -X -q -D ../tusse-web.zip -@)
page_bytes=$(find build/web -type f -printf '%s\n' | awk '{ n += $1 } END { print n }')
echo "built build/web/: $page_bytes bytes; build/tusse-web.zip: $(stat -c %s build/tusse-web.zip) bytes"

[ -n "$serve" ] || exit 0
# Port 0: the system picks a free one; the address is printed once bound.
# .wasm is named outright: without application/wasm the browser compiles
# it the slow way and says so in the console.
exec /usr/bin/python3 - build/web <<'PY'
import functools, http.server, sys
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
handler.func.extensions_map = {**handler.func.extensions_map, ".wasm": "application/wasm",
                               ".js": "text/javascript"}
with http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler) as server:
    print(f"http://127.0.0.1:{server.server_address[1]}/", flush=True)
    print("serving build/web/ there until Ctrl+C", file=sys.stderr, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
PY
