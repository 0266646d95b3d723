find_package(X11 REQUIRED)
target_link_libraries(tusse_platform
  PUBLIC OpenGL::GL PkgConfig::GLU Threads::Threads
  PRIVATE PkgConfig::SDL2 OpenGL::EGL OpenGL::GLX JPEG::JPEG X11::X11)
