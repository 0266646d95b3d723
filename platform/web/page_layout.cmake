# cmake -DSHELL=... -DSTAGE=... -DPROGRAM=... -DPAGE=... -P page_layout.cmake
# The page's folder made afresh from the shell (platform/web/page/), the
# program (tusse.js, tusse.wasm) and the stage's data: the archive vazov.tmp
# where there is one (the show looks there first, and finds everything in
# it), else the loose data/.
#
# index.html names the shell's style sheet and scripts as files, so that a
# strict content security policy (no inline script or style) lets the page
# run; the browser asks for them all at once as it reads index.html. Every
# file is copied under a name carrying its content's hash, so that a
# browser's cached copy is never paired with a newer one. index.html's
# #tusse-files lists those the page's scripts fetch:
#   {"files": {name: {"path": hashed path, "bytes": size}, ...}, "data": [names]}
file(REMOVE_RECURSE ${PAGE})
file(MAKE_DIRECTORY ${PAGE})

# "dir/stem.ext" -> "dir/stem.<hash>.ext"
function(hashed_path source name out)
  file(SHA256 "${source}" hash)
  string(SUBSTRING ${hash} 0 12 hash)
  get_filename_component(folder "${name}" DIRECTORY)
  get_filename_component(base "${name}" NAME)
  string(FIND "${base}" "." dot REVERSE)
  if(dot GREATER 0)
    string(SUBSTRING "${base}" 0 ${dot} stem)
    string(SUBSTRING "${base}" ${dot} -1 extension)
    set(base "${stem}.${hash}${extension}")
  else()
    set(base "${base}.${hash}")
  endif()
  if(folder)
    set(base "${folder}/${base}")
  endif()
  set(${out} "${base}" PARENT_SCOPE)
endfunction()

# A JSON string, safe inside a <script> element too.
function(json_string text out)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  string(REPLACE "<" "\\u003c" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

set(entries "")
function(add_file source name)
  hashed_path("${source}" "${name}" path)
  get_filename_component(folder "${PAGE}/${path}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  file(COPY_FILE "${source}" "${PAGE}/${path}")
  file(SIZE "${source}" bytes)
  json_string("${name}" name_json)
  json_string("${path}" path_json)
  set(entries "${entries}${separator}\n${name_json}:{\"path\":${path_json},\"bytes\":${bytes}}" PARENT_SCOPE)
  set(separator "," PARENT_SCOPE)
endfunction()

file(READ ${SHELL}/index.html html)
file(GLOB shell_files RELATIVE ${SHELL} ${SHELL}/*)
list(REMOVE_ITEM shell_files index.html)
list(SORT shell_files)
set(work ${PAGE}/.shell)
file(MAKE_DIRECTORY ${work})
foreach(name ${shell_files})
  # Comments, indentation and blank lines are for the reader of the shell,
  # not for the browser: comment lines and comments after code go (the
  # scripts have no multi-line strings, nor a blank before // in one).
  file(READ ${SHELL}/${name} content)
  if(name MATCHES "\\.js$")
    string(REGEX REPLACE "\n[ \t]*//[^\n]*" "" content "\n${content}")
    string(REGEX REPLACE "[ \t]+//[^\n]*" "" content "${content}")
  elseif(name MATCHES "\\.css$")
    string(REGEX REPLACE "/\\*[^*]*\\*+([^/*][^*]*\\*+)*/" "" content "${content}")
  endif()
  string(REGEX REPLACE "\n[ \t]+" "\n" content "${content}")
  string(REGEX REPLACE "\n\n+" "\n" content "${content}")
  string(REGEX REPLACE "^\n+" "" content "${content}")
  # No line ends a statement after these, and none begins one with }.
  string(REGEX REPLACE "([;{,(=?]|&&|[|][|]|[^+][+])\n" "\\1" content "${content}")
  string(REGEX REPLACE "\n}" "}" content "${content}")
  if(name MATCHES "\\.css$")
    string(REGEX REPLACE "([;{,:]) +" "\\1" content "${content}")
  else()
    # The blanks around these (which the scripts' strings do not hold).
    foreach(token " = " " === " " !== " " || " " && " " ? " " : " " * " " >= " ") {" ": function(" "if (" "for ("
                  "} else" "else {")
      string(REPLACE " " "" tight "${token}")
      string(REPLACE "${token}" "${tight}" content "${content}")
    endforeach()
  endif()
  file(WRITE ${work}/${name} "${content}")
  # Those index.html names are asked for by it, under their hashed names;
  # the rest by the page's scripts, from #tusse-files.
  hashed_path(${work}/${name} ${name} path)
  set(script_tag "<script src=\"${name}\"></script>")
  set(style_tag "<link rel=\"stylesheet\" href=\"${name}\">")
  string(FIND "${html}" "${script_tag}" script_at)
  string(FIND "${html}" "${style_tag}" style_at)
  if(script_at GREATER_EQUAL 0)
    string(REPLACE "${script_tag}" "<script src=\"${path}\"></script>" html "${html}")
  elseif(style_at GREATER_EQUAL 0)
    string(REPLACE "${style_tag}" "<link rel=\"stylesheet\" href=\"${path}\">" html "${html}")
  else()
    add_file(${work}/${name} ${name})
    continue()
  endif()
  file(COPY_FILE ${work}/${name} ${PAGE}/${path})
endforeach()
file(REMOVE_RECURSE ${work})

add_file(${PROGRAM}/tusse.js tusse.js)
add_file(${PROGRAM}/tusse.wasm tusse.wasm)

set(data "")
if(EXISTS ${STAGE}/vazov.tmp)
  set(data vazov.tmp)
else()
  file(GLOB_RECURSE data LIST_DIRECTORIES false RELATIVE ${STAGE} ${STAGE}/data/*)
  list(SORT data)
endif()
if(NOT data)
  message(WARNING "No vazov.tmp or data/ in ${STAGE}: the page has nothing to show")
endif()
set(data_json "")
set(data_separator "")
foreach(name ${data})
  add_file("${STAGE}/${name}" "${name}")
  json_string("${name}" name_json)
  string(APPEND data_json "${data_separator}\n${name_json}")
  set(data_separator ",")
endforeach()

set(manifest "{\"files\":{${entries}},\n\"data\":[${data_json}]}")
set(placeholder "<script id=\"tusse-files\" type=\"application/json\">{\"files\": {}, \"data\": []}</script>")
string(FIND "${html}" "${placeholder}" at)
if(at LESS 0)
  message(FATAL_ERROR "index.html has no #tusse-files to fill")
endif()
string(REPLACE "${placeholder}" "<script id=\"tusse-files\" type=\"application/json\">${manifest}</script>" html "${html}")
string(REGEX REPLACE "\n[ \t]+" "\n" html "${html}")
file(WRITE ${PAGE}/index.html "${html}")
