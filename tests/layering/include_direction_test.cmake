# Runs the include check over a small tree and expects exactly its upward
# includes to be named.
# Usage: cmake -DCHECK=<include_direction.cmake> -DFIXTURE=<tree> -P include_direction_test.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_ROOT=${FIXTURE} -P ${CHECK}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0)
  message(FATAL_ERROR "The check passed a tree with upward includes:\n${output}")
endif()

set(upward
  "platform/os/upward.h includes kzr/base/digest.h"
  "service/engine/core/uses_tests.h includes tests/fixtures/temp_folder.h"
  "client/app/uses_engine.h includes service/engine/core/veilpath_engine.h"
  "client/app/uses_host.h includes service/host/command/command_server.h"
  "service/host/crash/uses_host.h includes service/host/environment/standalone_vpn.h"
  "ipc/uses_client.h includes client/app/window.h")
foreach(line IN LISTS upward)
  string(FIND "${output}" "${line}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "The check missed \"${line}\":\n${output}")
  endif()
endforeach()

string(REGEX MATCHALL "[a-z_/]+\\.h includes" named "${output}")
list(LENGTH named count)
list(LENGTH upward expected)
if(NOT count EQUAL expected)
  message(FATAL_ERROR "The check named ${count} includes, ${expected} are upward:\n${output}")
endif()
