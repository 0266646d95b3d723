#!/usr/bin/env bash
# Builds the Debian package from the release build, checks it with lintian,
# installs it with dpkg, tries the installed show and tools from an unrelated
# folder, removes it and checks that nothing of it is left.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(pwd)/build/release
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
fail() { echo "package test: $*" >&2; exit 1; }
work=$(mktemp -d)
installed=0
cleanup() {
  ((installed)) && $sudo dpkg --purge tusse >/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

version=$(sed -n '1s/^tusse (\([^)]*\)).*/\1/p' packaging/changelog)
deb=$build/tusse_${version}_amd64.deb
rm -f "$deb"
(cd "$build" && cpack -G DEB >/dev/null)
[ -f "$deb" ] || fail "cpack made no $deb"
echo "package: $deb"
dpkg-deb --contents "$deb" | awk '{ print $NF }'

# lintian names every finding; errors and warnings fail.
lintian_args=(--fail-on error,warning)
[ "$(id -u)" -ne 0 ] || lintian_args+=(--allow-root)
echo "lintian:"
lintian "${lintian_args[@]}" "$deb" || fail "lintian reports errors or warnings"

# The manual pages and the desktop entry as the package holds them.
dpkg-deb -x "$deb" "$work/deb"
for page in "$work"/deb/usr/share/man/man*/*.gz; do
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" >"$work/page" 2>"$work/page.err" ||
    fail "$(basename "$page") does not render"
  [ ! -s "$work/page.err" ] || fail "$(basename "$page"): $(cat "$work/page.err")"
  grep -q '^NAME' "$work/page" || fail "$(basename "$page") renders without its NAME section"
done
desktop=$work/deb/usr/share/applications/tusse.desktop
desktop-file-validate "$desktop" >"$work/desktop.err" 2>&1 || true
[ ! -s "$work/desktop.err" ] || fail "desktop entry: $(cat "$work/desktop.err")"

$sudo dpkg -i "$deb" >/dev/null
installed=1
mapfile -t files < <(dpkg -L tusse)

[ "$(command -v tusse-capture)" = /usr/bin/tusse-capture ] || fail "tusse-capture is not on the PATH"
[ "$(command -v tusse-rar)" = /usr/bin/tusse-rar ] || fail "tusse-rar is not on the PATH"
for tool in tusse-capture tusse-rar; do
  [ "$($tool --version)" = "$tool $version" ] || fail "$tool --version says $($tool --version)"
done

# A still of the closing picture from a folder that holds no show: the
# installed one is used, the output lands where the command was started, and
# it is the picture the build's own stage gives.
mkdir "$work/elsewhere"
(cd "$work/elsewhere" && tusse-capture --fps 10 --from 80 --to 80 --out shots 2>"$work/capture.err") ||
  fail "installed tusse-capture failed: $(cat "$work/capture.err")"
[ -f "$work/elsewhere/shots/frame_000000.png" ] || fail "no closing picture in the folder the capture started in"
(cd "$build/stage" && ./tusse-capture --fps 10 --from 80 --to 80 --out "$work/reference" 2>/dev/null)
cmp -s "$work/elsewhere/shots/frame_000000.png" "$work/reference/frame_000000.png" ||
  fail "the installed show's closing picture differs from the build's"

# The archiver from the PATH: a solid, encrypted archive made, listed and
# extracted; and the installed archive opened with the build's password.
mkdir -p "$work/rar/in/sub"
seq 1 5000 >"$work/rar/in/numbers.txt"
head -c 20000 /usr/bin/tusse-rar >"$work/rar/in/sub/bytes.bin"
(cd "$work/rar" && tusse-rar a -s -psesam test.rar in >/dev/null)
listing=$(tusse-rar l "$work/rar/test.rar")
for name in numbers.txt bytes.bin; do
  grep -q "$name" <<<"$listing" || fail "tusse-rar l does not list $name"
done
tusse-rar x -psesam "$work/rar/test.rar" "$work/rar/out/" >/dev/null
diff -r "$work/rar/in" "$work/rar/out/in" || fail "tusse-rar x gave other files"
password=$(sed -n 's/^TUSSE_ARCHIVE_PASSWORD:STRING=//p' "$build/CMakeCache.txt")
tusse-rar x -p"$password" /usr/share/games/tusse/vazov.tmp "$work/assets/" >/dev/null
diff -r "$work/assets" "$build/stage/data" || fail "the installed archive and the build's data/ differ"
[ ! -e /usr/share/games/tusse/data ] || fail "the package ships data/ beside the archive"

# The launcher starts the show in its folder: still playing after a few
# seconds (a start-up failure ends it at once with 1).
status=0
(cd "$work" && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy timeout 8 /usr/games/tusse >"$work/show.err" 2>&1) ||
  status=$?
[ "$status" -eq 124 ] || fail "/usr/games/tusse ended with $status: $(cat "$work/show.err")"

$sudo dpkg --purge tusse >/dev/null
installed=0
! dpkg-query -W -f='${Status}' tusse 2>/dev/null | grep -q 'install ok installed' || fail "tusse is still installed"
for path in "${files[@]}"; do
  [ -e "$path" ] || continue
  # Shared folders such as /usr/share stay; nothing of the package's own does.
  [ -d "$path" ] && [[ $path != *tusse* ]] && continue
  fail "$path is left after removal"
done
echo "package test: passed"
