# tusse-win64.zip: the program, the content build's archive (made by the
# Linux build) and a note for the person who unzips it.
set(TUSSE_WINDOWS_ARCHIVE ${PROJECT_SOURCE_DIR}/build/release/stage/vazov.tmp CACHE FILEPATH
    "The vazov.tmp that goes into tusse-win64.zip (the Linux build's content target makes it)")
if(NOT EXISTS ${TUSSE_WINDOWS_ARCHIVE})
  message(STATUS "packaging: no ${TUSSE_WINDOWS_ARCHIVE}, so no zip target: build the release preset's "
                 "content target first (tools/windows.sh does), or set TUSSE_WINDOWS_ARCHIVE")
  return()
endif()
set(zip_dir ${CMAKE_BINARY_DIR}/tusse-win64)
set(zip_file ${CMAKE_BINARY_DIR}/tusse-win64.zip)
add_custom_command(
  OUTPUT ${zip_file}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${zip_dir} ${zip_file}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${zip_dir}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:tusse> ${TUSSE_WINDOWS_ARCHIVE}
          ${PROJECT_SOURCE_DIR}/tools/windows/README.txt ${zip_dir}
  COMMAND zip -q -X -j ${zip_file} ${zip_dir}/tusse.exe ${zip_dir}/vazov.tmp
  # The note with Windows line ends (-l), for Notepad as much as any editor.
  COMMAND zip -q -X -j -l ${zip_file} ${zip_dir}/README.txt
  DEPENDS tusse ${TUSSE_WINDOWS_ARCHIVE} ${PROJECT_SOURCE_DIR}/tools/windows/README.txt
  COMMENT "Packing ${zip_file}"
  VERBATIM)
add_custom_target(zip DEPENDS ${zip_file})

