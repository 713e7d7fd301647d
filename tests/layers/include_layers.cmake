# Checks that every #include "..." under a source tree points to the file's own
# layer or to a lower one, never up and never across to a sibling layer, and
# that no program under bin/ includes another program's files: what programs
# share lives in bin/front-end.
#
#   cmake -DSOURCE_DIR=<src> -P include_layers.cmake
#
# Each violation is printed as <file>:<line>: <what>, and the script fails.
cmake_minimum_required(VERSION 3.20)

# The layers, lowest first: "<rank> <folder below SOURCE_DIR>". A file belongs
# to the deepest folder that holds it. Folders of equal rank are siblings.
set(layers
  "0 base"
  "1 serial"
  "2 byte_mode"
  "3 lib"
  "4 bin/front-end/platform"
  "5 bin/front-end/cli"
  "4 bin/front-end/firmware"
  "4 bin/front-end/text"
  "4 bin/front-end/access"
  "7 bin/update-tool/cli"
  "7 bin/update-tool/log"
  "7 bin/update-tool/progress"
  "8 bin/update-tool/flow"
  "6 bin/ports-tool"
  "6 bin/station-tool"
  "9 bin/update-tool"
)

# The folder below bin/ that holds a program's own files; the shared front end
# belongs to no program.
set(shared_front_end "bin/front-end")

if(NOT IS_DIRECTORY "${SOURCE_DIR}")
  message(FATAL_ERROR "SOURCE_DIR is not a directory: '${SOURCE_DIR}'")
endif()

# Paths in the report start with the tree's own folder name (src/...).
get_filename_component(shown_root "${SOURCE_DIR}" NAME)

# Sets <out>_rank and <out>_folder for the path (relative to SOURCE_DIR), or
# leaves the folder empty when no layer holds it.
function(layer_of path out)
  set(best_rank "")
  set(best_folder "")
  string(LENGTH "" best_length)
  foreach(layer IN LISTS layers)
    string(REPLACE " " ";" parts "${layer}")
    list(GET parts 0 rank)
    list(GET parts 1 folder)
    string(LENGTH "${folder}" length)
    string(FIND "${path}" "${folder}/" at)
    if(at EQUAL 0 AND length GREATER best_length)
      set(best_rank ${rank})
      set(best_folder ${folder})
      set(best_length ${length})
    endif()
  endforeach()
  set(${out}_rank "${best_rank}" PARENT_SCOPE)
  set(${out}_folder "${best_folder}" PARENT_SCOPE)
endfunction()

# Sets <out> to the program folder (bin/<name>) that holds the path, or to
# nothing for a path outside every program.
function(program_of path out)
  set(program "")
  if(path MATCHES "^(bin/[^/]+)/" AND NOT CMAKE_MATCH_1 STREQUAL shared_front_end)
    set(program "${CMAKE_MATCH_1}")
  endif()
  set(${out} "${program}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.hpp" "${SOURCE_DIR}/*.h"
     "${SOURCE_DIR}/*.cpp" "${SOURCE_DIR}/*.cc")
list(SORT sources)

set(problems "")
set(checked 0)
foreach(source IN LISTS sources)
  layer_of("${source}" from)
  if(from_folder STREQUAL "")
    list(APPEND problems "${shown_root}/${source}: in no layer (add its folder to ${CMAKE_CURRENT_LIST_FILE})")
    continue()
  endif()
  file(READ "${SOURCE_DIR}/${source}" content)
  string(FIND "${content}" "#include \"" any)
  if(any EQUAL -1)
    continue()
  endif()
  # One list element per line: characters that CMake lists treat specially
  # are replaced first.
  string(REPLACE "\\" "/" content "${content}")
  string(REPLACE ";" "," content "${content}")
  string(REPLACE "[" "(" content "${content}")
  string(REPLACE "]" ")" content "${content}")
  string(REPLACE "\n" ";" lines "${content}")
  get_filename_component(source_dir "${source}" DIRECTORY)
  program_of("${source}" from_program)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
      continue()
    endif()
    set(included "${CMAKE_MATCH_1}")
    math(EXPR checked "${checked} + 1")
    set(where "${shown_root}/${source}:${number}: includes \"${included}\"")
    if(EXISTS "${SOURCE_DIR}/${included}")
      set(target "${included}")
    elseif(EXISTS "${SOURCE_DIR}/${source_dir}/${included}")
      cmake_path(SET target NORMALIZE "${source_dir}/${included}")
    else()
      list(APPEND problems "${where}: no such file under the source tree")
      continue()
    endif()
    layer_of("${target}" to)
    program_of("${target}" to_program)
    if(from_program AND to_program AND NOT from_program STREQUAL to_program)
      list(APPEND problems "${where}: across programs, ${from_program} -> ${to_program}")
    elseif(to_folder STREQUAL "")
      list(APPEND problems "${where}: in no layer")
    elseif(to_folder STREQUAL from_folder OR to_rank LESS from_rank)
      # its own layer, or one below
    elseif(to_rank EQUAL from_rank)
      list(APPEND problems "${where}: sideways, ${from_folder} -> ${to_folder}")
    else()
      list(APPEND problems "${where}: upward, ${from_folder} -> ${to_folder}")
    endif()
  endforeach()
endforeach()

list(LENGTH sources file_count)
if(problems)
  list(LENGTH problems count)
  foreach(problem IN LISTS problems)
    message(NOTICE "${problem}")
  endforeach()
  message(FATAL_ERROR "${count} include(s) break the layers")
endif()
message(STATUS "${checked} includes in ${file_count} files keep to the layers")
