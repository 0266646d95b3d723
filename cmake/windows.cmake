# Libraries of the Windows build, under the names the Linux build finds them
# by: the system's opengl32 and glu32, and Ogg Vorbis cross-built once from
# Debian's source packages into the build folder.
set(TUSSE_WIN_DEPS ${CMAKE_BINARY_DIR}/deps)
if(NOT EXISTS ${TUSSE_WIN_DEPS}/lib/libvorbisfile.a)
  message(STATUS "Cross-building libogg and libvorbis into ${TUSSE_WIN_DEPS}")
  execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/tools/win-vorbis.sh ${CMAKE_BINARY_DIR}/deps-work ${TUSSE_WIN_DEPS}
                  RESULT_VARIABLE vorbis_result)
  if(NOT vorbis_result EQUAL 0)
    message(FATAL_ERROR "The Ogg Vorbis cross-build failed")
  endif()
endif()

add_library(OpenGL::GL INTERFACE IMPORTED)
set_target_properties(OpenGL::GL PROPERTIES INTERFACE_LINK_LIBRARIES opengl32)
add_library(PkgConfig::GLU INTERFACE IMPORTED)
set_target_properties(PkgConfig::GLU PROPERTIES INTERFACE_LINK_LIBRARIES glu32)
foreach(name VORBISFILE VORBIS VORBISENC)
  add_library(PkgConfig::${name} INTERFACE IMPORTED)
  target_include_directories(PkgConfig::${name} INTERFACE ${TUSSE_WIN_DEPS}/include)
endforeach()
target_link_libraries(PkgConfig::VORBISFILE INTERFACE ${TUSSE_WIN_DEPS}/lib/libvorbisfile.a PkgConfig::VORBIS)
target_link_libraries(PkgConfig::VORBISENC INTERFACE ${TUSSE_WIN_DEPS}/lib/libvorbisenc.a PkgConfig::VORBIS)
target_link_libraries(PkgConfig::VORBIS INTERFACE ${TUSSE_WIN_DEPS}/lib/libvorbis.a ${TUSSE_WIN_DEPS}/lib/libogg.a)
set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
