# The show as a web page: WebAssembly with WebGL 2 under the layer. Every
# --js-library in this folder is linked (window.js here; the sound device's
# beside it).
file(GLOB web_js_libraries CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.js)
# The waits that go back to the browser: the frame wait, the message box and
# the sound device's wait for the starting gesture. Asyncify instruments only
# what can reach them; none is reached through a function pointer (the
# layer's ES calls, libjpeg's and Vorbis's callbacks), so indirect calls are
# left alone, which also keeps setjmp's invoke_ wrappers out of it.
set(web_asyncify_imports web_frame_wait web_dialog_run web_sound_gesture_wait)
string(REPLACE ";" "," web_asyncify_imports "${web_asyncify_imports}")
target_link_libraries(${platform_target} PUBLIC PkgConfig::GLU PRIVATE JPEG::JPEG)
target_link_options(${platform_target} PUBLIC
  -sASYNCIFY -sASYNCIFY_IMPORTS=${web_asyncify_imports} -sASYNCIFY_IGNORE_INDIRECT
  # Room for the saved call stack of a wait (start-up's are the deepest).
  -sASYNCIFY_STACK_SIZE=16384
  -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2
  # The archive is unpacked in memory, all of it, at the first look-up.
  -sALLOW_MEMORY_GROWTH
  # main, and the show's clock for the page's tusse.showTime().
  -sEXPORTED_FUNCTIONS=_main,_music_clock
  -sEXPORTED_RUNTIME_METHODS=FS,addRunDependency,removeRunDependency
  # The page learns the exit code (and the end) through Module.onExit.
  -sEXIT_RUNTIME
  -sENVIRONMENT=web
  # The whole program optimised for size as it is linked (the page's bytes);
  # each file is still compiled for speed.
  -Oz)
foreach(library ${web_js_libraries})
  target_link_options(${platform_target} PUBLIC "SHELL:--js-library ${library}")
endforeach()
set_property(TARGET ${platform_target} APPEND PROPERTY INTERFACE_LINK_DEPENDS ${web_js_libraries})
