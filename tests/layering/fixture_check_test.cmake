# Runs a source check over a small tree and expects it to fail, naming each
# line of the tree's expected.txt and nothing more.
# Usage: cmake -DCHECK=<check.cmake> -DFIXTURE=<tree> -DOFFENDER=<regex of one named place>
#              -P fixture_check_test.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_ROOT=${FIXTURE} -P ${CHECK}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0)
  message(FATAL_ERROR "The check passed a tree it must refuse:\n${output}")
endif()

file(STRINGS ${FIXTURE}/expected.txt named)
foreach(line IN LISTS named)
  string(FIND "${output}" "${line}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "The check missed \"${line}\":\n${output}")
  endif()
endforeach()

string(REGEX MATCHALL "${OFFENDER}" places "${output}")
list(LENGTH places count)
list(LENGTH named expected)
if(NOT count EQUAL expected)
  message(FATAL_ERROR "The check named ${count} places, ${expected} are wrong:\n${output}")
endif()
