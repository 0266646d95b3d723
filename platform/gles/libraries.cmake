# The layer stands in for libGL: the programs export its gl* names, and
# Debian's own GLU, which calls GL by those names, draws through it. libEGL is
# linked by itself (CMake's OpenGL::EGL brings libOpenGL along), so a GL call
# the layer lacks fails the link instead of reaching the ES context.
find_package(X11 REQUIRED)
target_include_directories(${platform_target} PRIVATE ${OPENGL_EGL_INCLUDE_DIRS})
target_link_libraries(${platform_target}
  PUBLIC PkgConfig::GLU Threads::Threads
  PRIVATE PkgConfig::SDL2 ${OPENGL_egl_LIBRARY} JPEG::JPEG X11::X11 X11::Xrandr)
