# Installs the systemd unit into a private DESTDIR, has systemd check it, and
# prints and bounds its exposure figure (`systemd-analyze security`: 0 is the
# most confined, 10 the least).
# Usage: cmake -DBUILD=<build> -DOUT=<folder> -DUNIT_DIR=<unit folder> -DPROGRAM=<built TunnelHost folder>
#              -DLIMIT=<highest figure> -P unit_security_test.cmake
cmake_minimum_required(VERSION 3.25)
find_program(SYSTEMD_ANALYZE systemd-analyze)
if(NOT SYSTEMD_ANALYZE)
  message("SKIPPED: systemd-analyze is not installed (package systemd)")
  return()
endif()

file(REMOVE_RECURSE ${OUT})
set(ENV{DESTDIR} ${OUT})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --component systemd --prefix /opt/veilpath
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

# ExecStart at the built program, which systemd wants to find.
file(READ ${OUT}${UNIT_DIR}/veilpath.service text)
string(FIND "${text}" "\nExecStart=\"/opt/veilpath/TunnelHost\"\n" quoted)
if(quoted EQUAL -1)
  message(FATAL_ERROR "the installed unit does not start \"/opt/veilpath/TunnelHost\", quoted")
endif()
string(REPLACE "ExecStart=\"/opt/veilpath/" "ExecStart=\"${PROGRAM}/" text "${text}")
file(WRITE ${OUT}/check/veilpath.service "${text}")

execute_process(COMMAND ${SYSTEMD_ANALYZE} verify ${OUT}/check/veilpath.service
                RESULT_VARIABLE verified OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(NOT verified EQUAL 0 OR said)
  message(FATAL_ERROR "systemd-analyze verify: ${said}")
endif()

execute_process(COMMAND ${SYSTEMD_ANALYZE} security --offline=yes --no-pager ${OUT}/check/veilpath.service
                RESULT_VARIABLE rated OUTPUT_VARIABLE report ERROR_VARIABLE report)
string(REGEX MATCH "Overall exposure level for veilpath\\.service: ([0-9]+\\.[0-9])" overall "${report}")
if(NOT overall)
  message(FATAL_ERROR "systemd-analyze security gave no figure (${rated}):\n${report}")
endif()
set(figure ${CMAKE_MATCH_1})
message(STATUS "systemd-analyze security --offline=yes: exposure ${figure} (limit ${LIMIT})")
if(figure VERSION_GREATER LIMIT)
  message(FATAL_ERROR "The unit's exposure is ${figure}, above ${LIMIT}:\n${report}")
endif()
