find_package(X11 REQUIRED)
target_link_libraries(${platform_target}
  PUBLIC OpenGL::GL PkgConfig::GLU Threads::Threads
  PRIVATE PkgConfig::SDL2 OpenGL::EGL OpenGL::GLX JPEG::JPEG X11::X11 X11::Xrandr)
