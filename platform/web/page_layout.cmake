# cmake -DSHELL=... -DSTAGE=... -DPROGRAM=... -DPAGE=... [-DRECORDING=...] [-DICONS=...] -P page_layout.cmake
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
#
# The page is kept for offline visits by the worker sw.js, the one file
# without a hash in its name besides index.html: the layout writes into it
# the hashed paths of every file but the recording (which it keeps only once
# fetched) and index.html's SHA-256, so that each build has a worker of its
# own. The web app manifest names the desktop icons (ICONS, the native
# build's icon folder) where there are some.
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
set(cached "")
# The file at its hashed path; `out` gets the path.
function(page_copy source name out)
  hashed_path("${source}" "${name}" path)
  get_filename_component(folder "${PAGE}/${path}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  file(COPY_FILE "${source}" "${PAGE}/${path}")
  if(NOT name STREQUAL "tusse.mp4")
    json_string("${path}" path_json)
    set(cached "${cached}${cached_separator}${path_json}" PARENT_SCOPE)
    set(cached_separator "," PARENT_SCOPE)
  endif()
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

function(add_file source name)
  page_copy("${source}" "${name}" path)
  set(cached "${cached}" PARENT_SCOPE)
  set(cached_separator "${cached_separator}" PARENT_SCOPE)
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
  if(name STREQUAL "sw.js")
    set(worker "${content}")
    continue()
  endif()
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
  page_copy(${work}/${name} ${name} path)
endforeach()
file(REMOVE_RECURSE ${work})

add_file(${PROGRAM}/tusse.js tusse.js)
add_file(${PROGRAM}/tusse.wasm tusse.wasm)
# The show's recording, which the page fetches only where it plays it.
if(RECORDING)
  if(NOT EXISTS "${RECORDING}")
    message(FATAL_ERROR "No recording at ${RECORDING}")
  endif()
  add_file("${RECORDING}" tusse.mp4)
endif()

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

# The web app manifest: installed, the page opens on its own, fullscreen.
set(icons_json "")
foreach(size 128 256)
  set(icon "${ICONS}/${size}x${size}/apps/tusse.png")
  if(ICONS AND EXISTS "${icon}")
    page_copy("${icon}" "icon-${size}.png" path)
    json_string("${path}" path_json)
    string(APPEND icons_json "${icon_separator}{\"src\":${path_json},\"sizes\":\"${size}x${size}\",\"type\":\"image/png\"}")
    set(icon_separator ",")
  endif()
endforeach()
set(work ${PAGE}/.manifest)
file(WRITE ${work}/manifest.webmanifest
     "{\"name\":\"TUSSE!!!!1\",\"short_name\":\"TUSSE!!!!1\",\"start_url\":\"./\",\"scope\":\"./\",\"display\":\"fullscreen\","
     "\"background_color\":\"#000000\",\"theme_color\":\"#000000\",\"icons\":[${icons_json}]}\n")
page_copy(${work}/manifest.webmanifest manifest.webmanifest path)
file(REMOVE_RECURSE ${work})
# `placeholder` in the variable `text` replaced; a shell without it is an error.
function(fill text placeholder replacement what)
  string(FIND "${${text}}" "${placeholder}" at)
  if(at LESS 0)
    message(FATAL_ERROR "${what}")
  endif()
  string(REPLACE "${placeholder}" "${replacement}" filled "${${text}}")
  set(${text} "${filled}" PARENT_SCOPE)
endfunction()

fill(html "<link rel=\"manifest\" href=\"manifest.webmanifest\">" "<link rel=\"manifest\" href=\"${path}\">"
     "index.html names no manifest.webmanifest")
set(manifest "{\"files\":{${entries}},\n\"data\":[${data_json}]}")
fill(html "<script id=\"tusse-files\" type=\"application/json\">{\"files\": {}, \"data\": []}</script>"
     "<script id=\"tusse-files\" type=\"application/json\">${manifest}</script>" "index.html has no #tusse-files to fill")
string(REGEX REPLACE "\n[ \t]+" "\n" html "${html}")
file(WRITE ${PAGE}/index.html "${html}")

if(DEFINED worker)
  file(SHA256 ${PAGE}/index.html index_hash)
  string(SHA256 build "${index_hash} ${cached}")
  string(SUBSTRING ${build} 0 12 build)
  set(recording_json "\"\"")
  if(RECORDING)
    hashed_path("${RECORDING}" tusse.mp4 recording_path)
    json_string("${recording_path}" recording_json)
  endif()
  fill(worker "{\"name\": \"\", \"index\": \"\", \"files\": [], \"recording\": \"\"}"
       "{\"name\":\"${build}\",\"index\":\"${index_hash}\",\"files\":[${cached}],\"recording\":${recording_json}}"
       "sw.js has no build to fill")
  file(WRITE ${PAGE}/sw.js "${worker}")
endif()
