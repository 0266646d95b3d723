# The layer stands in for libGL: the programs export its gl* names, and
# Debian's own GLU, which calls GL by those names, draws through it.
find_package(X11 REQUIRED)
target_link_libraries(${platform_target}
  PUBLIC PkgConfig::GLU Threads::Threads
  PRIVATE PkgConfig::SDL2 OpenGL::EGL JPEG::JPEG X11::X11)
