# DirectSound is loaded at run time (sound_dsound.cpp), not imported.
target_link_libraries(${platform_target}
  PUBLIC OpenGL::GL PkgConfig::GLU Threads::Threads
  PRIVATE ole32 oleaut32 uuid gdi32 user32)
