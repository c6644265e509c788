# The include-order check against faults put into a copy of the source tree: it passes on the
# copy as it is and fails, naming the file and the direction, on an include that goes up, one
# that goes sideways, and a folder the order does not place.
#   cmake -DSRC=<the source tree> -DCHECK=<include_order.cmake> -DWORK=<scratch folder> -P include_order_test.cmake
file(REMOVE_RECURSE "${WORK}")
file(COPY "${SRC}/" DESTINATION "${WORK}/src")
set(tree "${WORK}/src")

# Runs the check on the copy; sets `status` and `said` (its whole output).
function(run_check)
  execute_process(COMMAND "${CMAKE_COMMAND}" -DSRC=${tree} -P "${CHECK}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(status "${rc}" PARENT_SCOPE)
  set(said "${out}${err}" PARENT_SCOPE)
endfunction()

set(failed "")
run_check()
if(NOT status EQUAL 0)
  string(APPEND failed "the untouched copy does not pass:\n${said}\n")
endif()

# Each case: the file given one more include line, and what the check must say of it.
set(cases
  "records/snapshot.hpp|collect/collector.hpp|records/snapshot.hpp (records): includes \"collect/collector.hpp\" upward (collect)"
  "probes/cpu.hpp|collect/health.hpp|probes/cpu.hpp (probes): includes \"collect/health.hpp\" upward (collect)"
  "view/palette.hpp|encode/exposition.hpp|view/palette.hpp (view): includes \"encode/exposition.hpp\" sideways (encode)"
  "platform/term/style.hpp|platform/tui/keys.hpp|platform/term/style.hpp (platform/term): includes \"platform/tui/keys.hpp\" upward (platform/tui)")
foreach(c IN LISTS cases)
  string(REPLACE "|" ";" parts "${c}")
  list(GET parts 0 file)
  list(GET parts 1 header)
  list(GET parts 2 want)
  file(READ "${tree}/${file}" original)
  file(APPEND "${tree}/${file}" "#include \"${header}\"\n")
  run_check()
  file(WRITE "${tree}/${file}" "${original}")
  string(FIND "${said}" "${want}" at)
  if(status EQUAL 0 OR at EQUAL -1)
    string(APPEND failed "${file} including ${header}: status ${status}, expected a failure saying\n  ${want}\nit said:\n${said}\n")
  endif()
endforeach()

# A folder of its own that the order does not place.
file(WRITE "${tree}/gadgets/gadget.hpp" "#pragma once\n")
run_check()
string(FIND "${said}" "gadgets/gadget.hpp: its folder has no place in the order of the layers" at)
if(status EQUAL 0 OR at EQUAL -1)
  string(APPEND failed "an unplaced folder: status ${status}, said:\n${said}\n")
endif()

file(REMOVE_RECURSE "${WORK}")
if(NOT failed STREQUAL "")
  message(FATAL_ERROR "${failed}")
endif()
