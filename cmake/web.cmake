# Libraries of the web build, under the names the Linux build finds them by:
# Ogg Vorbis, libjpeg and GLU compiled to WebAssembly into TUSSE_WEB_DEPS
# (tools/web-libs.sh). GL itself is WebGL 2, which emscripten brings.
set(TUSSE_WEB_DEPS ${PROJECT_SOURCE_DIR}/build/web-deps/prefix CACHE PATH
    "Where tools/web-libs.sh put the WebAssembly builds of Ogg Vorbis, libjpeg and GLU")
set(TUSSE_WEB_STAGE ${PROJECT_SOURCE_DIR}/build/release/stage CACHE PATH
    "The native build's stage (vazov.tmp and data/) that the page serves")
foreach(library ogg vorbis vorbisfile jpeg GLU)
  if(NOT EXISTS ${TUSSE_WEB_DEPS}/lib/lib${library}.a)
    message(FATAL_ERROR "${TUSSE_WEB_DEPS}/lib/lib${library}.a is missing: run "
                        "tools/web-libs.sh build/web-deps/work ${TUSSE_WEB_DEPS}")
  endif()
endforeach()

foreach(name GLU VORBISFILE)
  add_library(PkgConfig::${name} INTERFACE IMPORTED)
  target_include_directories(PkgConfig::${name} INTERFACE ${TUSSE_WEB_DEPS}/include)
endforeach()
target_link_libraries(PkgConfig::GLU INTERFACE ${TUSSE_WEB_DEPS}/lib/libGLU.a)
target_link_libraries(PkgConfig::VORBISFILE INTERFACE
  ${TUSSE_WEB_DEPS}/lib/libvorbisfile.a ${TUSSE_WEB_DEPS}/lib/libvorbis.a ${TUSSE_WEB_DEPS}/lib/libogg.a)
add_library(JPEG::JPEG INTERFACE IMPORTED)
target_include_directories(JPEG::JPEG INTERFACE ${TUSSE_WEB_DEPS}/include)
target_link_libraries(JPEG::JPEG INTERFACE ${TUSSE_WEB_DEPS}/lib/libjpeg.a)
# No threads on the page (see platform/threads.h); the name stays for the
# modules that link it.
add_library(Threads::Threads INTERFACE IMPORTED)
# Emscripten's toolchain calls the processor x86 for old projects' sake;
# x86 intrinsics (the CRC's fast path) are not to be had in WebAssembly.
set(CMAKE_SYSTEM_PROCESSOR wasm32)
