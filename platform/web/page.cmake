# The page, laid out in build/web-build/page/ by the target `web_page`
# (page_layout.cmake): the shell (platform/web/page/), the program (tusse.js,
# tusse.wasm) and the data from the native build's stage.
set(web_page_dir ${CMAKE_BINARY_DIR}/page)
set(TUSSE_WEB_RECORDING "" CACHE FILEPATH
    "The show's recording (tools/web.sh makes it), played where the show cannot run; empty: none")
set(TUSSE_WEB_ICONS ${TUSSE_WEB_STAGE}/../icons CACHE PATH "The native build's desktop icons, for the web app manifest")
add_custom_target(web_page ALL
  COMMAND ${CMAKE_COMMAND} -DSHELL=${PROJECT_SOURCE_DIR}/platform/web/page -DSTAGE=${TUSSE_WEB_STAGE}
          -DPROGRAM=$<TARGET_FILE_DIR:tusse> -DPAGE=${web_page_dir}
          -DRECORDING=${TUSSE_WEB_RECORDING} -DICONS=${TUSSE_WEB_ICONS}
          -P ${PROJECT_SOURCE_DIR}/platform/web/page_layout.cmake
  DEPENDS tusse
  COMMENT "Laying out the page in ${web_page_dir}"
  VERBATIM)

