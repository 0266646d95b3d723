# tusse-win64.zip: the program, the content build's archive (made by the
# Linux build) and a note for the person who unzips it.
set(TUSSE_WINDOWS_ARCHIVE ${PROJECT_SOURCE_DIR}/build/release/stage/vazov.tmp CACHE FILEPATH
    "The vazov.tmp that goes into tusse-win64.zip (the Linux build's content target makes it)")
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

# For the Wine tests run by the Linux build: reads a message box's text the
# way Windows keeps it (tools/windows.sh builds it with the zip).
add_executable(box_text ${PROJECT_SOURCE_DIR}/tests/show/box_text.cpp)
target_link_options(box_text PRIVATE -municode)
