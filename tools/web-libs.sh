#!/usr/bin/env bash
# Compiles libogg, libvorbis, libvorbisfile, libjpeg-turbo and the part of GLU
# the show calls (mipmaps and the projection helpers) to WebAssembly with
# emscripten, from Debian's own source packages, into PREFIX (static libraries,
# headers and pkg-config files). Emscripten's own ports download from the
# internet and are not used.
# Usage: web-libs.sh WORK PREFIX
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$1" "$2"
work=$(cd "$1" && pwd)
prefix=$(cd "$2" && pwd)
wanted=(lib/libogg.a lib/libvorbis.a lib/libvorbisfile.a lib/libjpeg.a lib/libGLU.a include/GL/glu.h
        lib/pkgconfig/ogg.pc lib/pkgconfig/vorbis.pc lib/pkgconfig/vorbisfile.pc lib/pkgconfig/libjpeg.pc
        lib/pkgconfig/glu.pc)
complete() { for f in "${wanted[@]}"; do [ -f "$prefix/$f" ] || return 1; done; }
complete && exit 0

bash "$here/debian-source.sh" "$work" libogg libvorbis libjpeg-turbo libglu
cd "$work/src"
log="$work/build.log"
: >"$log"
trap 'echo "web-libs: build failed, see $log" >&2' ERR
# Linking configure's test programs runs emscripten's JS optimiser, which
# needs Debian's acorn.
export NODE_PATH=/usr/share/nodejs
# Nothing of the host's headers or libraries may leak in: clang refuses
# /usr/include outright, and pkg-config looks only in the prefix.
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" PKG_CONFIG_PATH="" PKG_CONFIG_SYSROOT_DIR=""
cflags="-O2 -Werror=poison-system-directories"
# config.sub of these trees does not know "emscripten"; the host only has to
# differ from the build machine so that configure runs nothing it compiles.
configure() {  # extra arguments...
  emconfigure ./configure -q --host=wasm32-unknown-none --prefix="$prefix" --disable-shared --enable-static \
    CFLAGS="$cflags" CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib" "$@" >>"$log" 2>&1
}
source_dir() { ls -d "$1"-*/ | head -1; }

# Only the libraries: the trees' docs, tests and examples are not needed.
[ -f "$prefix/lib/libogg.a" ] ||
(cd "$(source_dir libogg)" && configure && emmake make -j2 -C src libogg.la >>"$log" 2>&1 &&
 make -C src install-libLTLIBRARIES >>"$log" 2>&1 && make -C include install >>"$log" 2>&1 &&
 make install-pkgconfigDATA >>"$log" 2>&1)
[ -f "$prefix/lib/pkgconfig/vorbisfile.pc" ] ||
(cd "$(source_dir libvorbis)" &&
 configure --disable-docs --disable-examples --disable-oggtest --with-ogg="$prefix" \
   OGG_CFLAGS="-I$prefix/include" OGG_LIBS="-L$prefix/lib -logg" &&
 emmake make -j2 -C lib >>"$log" 2>&1 && make -C lib install >>"$log" 2>&1 &&
 make -C include install >>"$log" 2>&1 && make install-pkgconfigDATA >>"$log" 2>&1)

# The static library alone (no SIMD: emscripten has none of its assembly),
# installed by hand, since the tree's install wants its programs too (and its
# libjpeg.pc names the build folder as libdir). The type sizes are given: the
# toolchain's probe runs its test program under node and misreads the result.
jpeg_build="$work/build/libjpeg-turbo"
mkdir -p "$jpeg_build"
[ -f "$prefix/lib/pkgconfig/libjpeg.pc" ] ||
(src=$(cd "$(source_dir libjpeg-turbo)" && pwd) && cd "$jpeg_build" &&
 emcmake cmake "$src" -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS="$cflags" -DCMAKE_INSTALL_PREFIX="$prefix" \
   -DCMAKE_INSTALL_LIBDIR=lib -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF \
   -DHAVE_SIZE_T=TRUE -DSIZE_T=4 -DHAVE_UNSIGNED_LONG=TRUE -DUNSIGNED_LONG=4 \
   >>"$log" 2>&1 &&
 cmake --build . -j2 --target jpeg-static >>"$log" 2>&1 &&
 install -m644 libjpeg.a "$prefix/lib/" &&
 sed "s|^libdir=.*|libdir=\${exec_prefix}/lib|" pkgscripts/libjpeg.pc >"$prefix/lib/pkgconfig/libjpeg.pc" &&
 install -m644 jconfig.h "$src/jpeglib.h" "$src/jmorecfg.h" "$src/jerror.h" "$prefix/include/")

# GLU: only libutil's mipmap and projection code; no tessellator, no NURBS.
glu_src=$(cd "$(source_dir libglu)" && pwd)
glu_version=$(sed -n "s/^ *version *: *'\([0-9.]*\)'.*/\1/p" "$glu_src/meson.build" | head -1)
glu_build="$work/build/glu"
mkdir -p "$glu_build" "$prefix/include/GL"
install -m644 "$glu_src/include/GL/glu.h" "$prefix/include/GL/"
objects=()
for file in mipmap project; do
  emcc $cflags -I"$prefix/include" -I"$glu_src/src/include" -c "$glu_src/src/libutil/$file.c" \
    -o "$glu_build/$file.o" >>"$log" 2>&1
  objects+=("$glu_build/$file.o")
done
rm -f "$glu_build/libGLU.a"
emar rcs "$glu_build/libGLU.a" "${objects[@]}" && install -m644 "$glu_build/libGLU.a" "$prefix/lib/"
sed -e "s|@prefix@|$prefix|; s|@libdir@|\${prefix}/lib|; s|@includedir@|\${prefix}/include|" \
    -e "s|@GLU_REQUIRES@||; s|@VERSION@|$glu_version|" "$glu_src/glu.pc.in" >"$prefix/lib/pkgconfig/glu.pc"

complete || { echo "web-libs: something is missing in $prefix, see $log" >&2; exit 1; }
