# The layers, one way down: every `#include "..."` under SRC must name a header of its own
# folder or of a layer below it. An include upward, or sideways into another folder of the
# same layer, fails, and so does a source folder the table does not place.
#   cmake -DSRC=<the source tree> -P include_order.cmake
#
# The table of the layers, lowest first: "folder=rank". A file belongs to the longest folder
# of the table that holds it. This is the one place the order is written in code; the design
# document draws the same order.
set(layers
  records=0 format=0
  platform=1
  platform/term=2 platform/exec=2 platform/sysinfo=2 platform/http=2
  platform/tui=3
  probes=4
  collect=5
  view=6 encode=6 serve=6 runtime=6
  app=7 snapshot=7 exporter=7)

if(NOT SRC OR NOT IS_DIRECTORY "${SRC}")
  message(FATAL_ERROR "include_order: give the source tree as -DSRC=<folder>")
endif()
get_filename_component(SRC "${SRC}" ABSOLUTE)

# Sets `out_folder` and `out_rank` for a path relative to SRC; empty when no folder holds it.
function(layer_of path out_folder out_rank)
  set(best "")
  set(best_rank "")
  foreach(entry IN LISTS layers)
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 0 folder)
    list(GET pair 1 rank)
    string(LENGTH "${folder}" n)
    string(LENGTH "${best}" best_n)
    string(FIND "${path}" "${folder}/" at)
    if(at EQUAL 0 AND n GREATER best_n)
      set(best "${folder}")
      set(best_rank "${rank}")
    endif()
  endforeach()
  set(${out_folder} "${best}" PARENT_SCOPE)
  set(${out_rank} "${best_rank}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE "${SRC}" "${SRC}/*.hpp" "${SRC}/*.cpp" "${SRC}/*.h")
list(SORT sources)
set(faults "")
foreach(file IN LISTS sources)
  layer_of("${file}" from from_rank)
  if(from STREQUAL "")
    string(APPEND faults "  ${file}: its folder has no place in the order of the layers\n")
    continue()
  endif()
  file(STRINGS "${SRC}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" target "${line}")
    # A quoted header that is not ours (a library's) has no layer.
    if(NOT EXISTS "${SRC}/${target}")
      continue()
    endif()
    layer_of("${target}" to to_rank)
    if(to STREQUAL from)
      continue()
    endif()
    if(to STREQUAL "")
      string(APPEND faults "  ${file}: includes \"${target}\", whose folder has no place in the order\n")
    elseif(NOT to_rank LESS from_rank)
      if(to_rank EQUAL from_rank)
        set(way "sideways")
      else()
        set(way "upward")
      endif()
      string(APPEND faults "  ${file} (${from}): includes \"${target}\" ${way} (${to})\n")
    endif()
  endforeach()
endforeach()

if(NOT faults STREQUAL "")
  message(FATAL_ERROR "includes against the order of the layers:\n${faults}")
endif()
list(LENGTH sources count)
message(STATUS "include_order: ${count} files, every include goes down")
