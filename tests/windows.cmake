# The Windows build's tests: GoogleTest built from Debian's sources, and the
# platform layer's tests that mean the same on Windows (the GL entry points
# through WGL, the sound ring and clock arithmetic, the real device through
# DirectSound). ctest runs them through Wine (the toolchain's emulator);
# tools/test.sh gives Wine a prefix, an X server and a sound server.
set(TUSSE_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources (Debian's googletest package)")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${TUSSE_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

add_library(tusse_test_host STATIC support/host.cpp support/host_windows.cpp)
target_link_libraries(tusse_test_host PUBLIC tusse_platform)
add_library(tusse_test_gl STATIC support/gl_fixture.cpp)
target_link_libraries(tusse_test_gl PUBLIC tusse_display tusse_platform tusse_test_host GTest::gtest OpenGL::GL)

add_executable(display_test display/gl_ext_test.cpp)
target_link_libraries(display_test tusse_test_gl GTest::gtest_main)
target_compile_definitions(display_test PRIVATE TUSSE_GL_LAYER=0)  # the driver's GL through WGL
add_test(NAME windows.display COMMAND display_test)

# A GL 1.2 driver through WGL: the driver's own answers decide, and it has no
# core multitexture name yet.
add_executable(display_old_driver_test display/old_driver_test.cpp)
target_link_libraries(display_old_driver_test tusse_test_gl GTest::gtest_main)
add_test(NAME windows.display_old_driver COMMAND display_old_driver_test)
set_tests_properties(windows.display_old_driver PROPERTIES ENVIRONMENT "MESA_GL_VERSION_OVERRIDE=1.2")

add_executable(music_tests music/clock_test.cpp music/virtual_sound_test.cpp music/sound_device_test.cpp
  music/cursor_count_test.cpp)
target_link_libraries(music_tests PRIVATE tusse_music GTest::gtest_main)
add_test(NAME windows.music COMMAND music_tests)

set_tests_properties(windows.display windows.display_old_driver windows.music PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE)

# For the Wine tests run by the Linux build (tests/show, TUSSE_WINDOWS_BOX_TEXT):
# reads a message box's text the way Windows keeps it (tools/windows.sh builds
# it with the zip).
add_executable(box_text show/box_text.cpp)
target_link_options(box_text PRIVATE -municode)
