# Fails when a source file includes a folder above its own layer:
#   platform < kzr < generated < service/engine < service/host,
# ipc shared by service/host and the client, the crash handler of
# service/host/crash (platform and kzr only) shared by both programs, the
# client apart, and no production code including tests/, fuzz/ or bench/.
# Usage: cmake -DSOURCE_ROOT=<tree> -P include_direction.cmake
cmake_minimum_required(VERSION 3.25)

# A layer and the layers its files may include from (its own among them).
set(rules
  "platform=platform"
  "kzr=platform,kzr"
  "generated=platform,kzr,generated"
  "service/engine=platform,kzr,generated,service/engine"
  "ipc=platform,kzr,generated,ipc"
  "service/host/crash=platform,kzr,service/host/crash"
  "service/host=platform,kzr,generated,service/engine,ipc,service/host/crash,service/host"
  "client=platform,kzr,generated,ipc,service/host/crash,client")
# Every folder an include can name; longer prefixes first.
set(known_folders service/engine service/host/crash service/host service platform kzr generated ipc client tests fuzz
    bench)

function(folder_of path out)
  foreach(folder IN LISTS known_folders)
    if(path MATCHES "^${folder}/")
      set(${out} ${folder} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

set(offenders)
foreach(rule IN LISTS rules)
  string(REGEX REPLACE "=.*" "" layer "${rule}")
  string(REGEX REPLACE "^[^=]*=" "" allowed "${rule}")
  string(REPLACE "," ";" allowed "${allowed}")
  file(GLOB_RECURSE sources ${SOURCE_ROOT}/${layer}/*.h ${SOURCE_ROOT}/${layer}/*.hpp ${SOURCE_ROOT}/${layer}/*.c
       ${SOURCE_ROOT}/${layer}/*.cc ${SOURCE_ROOT}/${layer}/*.cpp ${SOURCE_ROOT}/${layer}/*.inc)
  foreach(source IN LISTS sources)
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">].*$" "\\1" included "${line}")
      folder_of("${included}" folder)
      if(folder AND NOT folder IN_LIST allowed)
        file(RELATIVE_PATH shown ${SOURCE_ROOT} ${source})
        list(APPEND offenders "${shown} includes ${included}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(offenders)
  list(JOIN offenders "\n  " listed)
  message(FATAL_ERROR "Includes that run against the layer order:\n  ${listed}")
endif()
