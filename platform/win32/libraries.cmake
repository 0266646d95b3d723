target_link_libraries(${platform_target}
  PUBLIC OpenGL::GL PkgConfig::GLU Threads::Threads
  PRIVATE dsound dxguid ole32 oleaut32 uuid gdi32 user32)
