# DirectSound is loaded at run time (sound_dsound.cpp), not imported.
target_link_libraries(tusse_platform
  PUBLIC OpenGL::GL PkgConfig::GLU Threads::Threads
  PRIVATE ole32 oleaut32 uuid gdi32 user32)
