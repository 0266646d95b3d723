target_link_libraries(tusse_platform
  PUBLIC OpenGL::GL PkgConfig::GLU Threads::Threads
  PRIVATE dsound dxguid ole32 oleaut32 uuid gdi32 user32)
