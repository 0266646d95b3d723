#!/usr/bin/env bash
# Cross-builds libogg, libvorbis and libvorbisfile for 64-bit Windows from
# Debian's own source packages into PREFIX (static libraries and headers).
# Usage: win-vorbis.sh WORK PREFIX
set -euo pipefail
work=$1
prefix=$2
host=x86_64-w64-mingw32
[ -f "$prefix/lib/libvorbisfile.a" ] && exit 0

bash "$(dirname "$0")/debian-source.sh" "$work" libogg libvorbis
cd "$work/src"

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
