#!/usr/bin/env bash
# Cross-builds libogg, libvorbis and libvorbisfile for 64-bit Windows from
# Debian's own source packages into PREFIX (static libraries and headers).
# apt gets its own sources list and lists folder under WORK, so the system's
# apt configuration is left as it is; apt still checks the archive signatures.
# Usage: win-vorbis.sh WORK PREFIX
set -euo pipefail
work=$1
prefix=$2
host=x86_64-w64-mingw32
[ -f "$prefix/lib/libvorbisfile.a" ] && exit 0

mkdir -p "$work/apt/lists/partial" "$work/src"
cat > "$work/apt/sources.list" <<LIST
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
LIST
apt_options=(-o "Dir::Etc::SourceList=$work/apt/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
             -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache" -o APT::Sandbox::User=root)
mkdir -p "$work/apt/cache/archives/partial"
cd "$work/src"
ls -d libogg-*/ libvorbis-*/ >/dev/null 2>&1 || apt-get "${apt_options[@]}" -q update >"$work/apt/update.log"
for package in libogg libvorbis; do
  ls -d "$package"-*/ >/dev/null 2>&1 || apt-get "${apt_options[@]}" -q source "$package" >"$work/$package.log"
done

log="$work/build.log"
# Nothing of the host's own libraries may leak in: pkg-config looks only in the
# prefix (the host's ogg.pc, from libogg-dev, has no include flags for the
# cross compiler), and libvorbis gets the cross-built libogg's flags outright.
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" PKG_CONFIG_PATH="" PKG_CONFIG_SYSROOT_DIR=""
configure() {  # extra arguments...
  ./configure -q --host=$host --prefix="$prefix" --disable-shared --enable-static \
    CC=$host-gcc-posix AR=$host-ar RANLIB=$host-ranlib CFLAGS="-O2" \
    CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib" "$@" >>"$log" 2>&1
}
(cd "$(ls -d libogg-*/ | head -1)" && configure && make -j2 >>"$log" 2>&1 && make install >>"$log" 2>&1)
# Only the libraries: the tree's docs and examples are not needed.
(cd "$(ls -d libvorbis-*/ | head -1)" &&
 configure --disable-docs --disable-examples --disable-oggtest --with-ogg="$prefix" \
   OGG_CFLAGS="-I$prefix/include" OGG_LIBS="-L$prefix/lib -logg" &&
 make -j2 -C lib >>"$log" 2>&1 && make -C lib install >>"$log" 2>&1 && make -C include install >>"$log" 2>&1)
test -f "$prefix/lib/libvorbisfile.a" || { echo "win-vorbis: build failed, see $log" >&2; exit 1; }
