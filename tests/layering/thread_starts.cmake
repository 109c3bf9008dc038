# Fails when production code starts a thread other than through
# platform::os::Thread or platform::os::StartStdThread (platform/os/thread.h),
# which give every thread an alternate signal stack: without one, the crash
# handler cannot run after a stack overflow in that thread.
# Usage: cmake -DSOURCE_ROOT=<tree> -P thread_starts.cmake
cmake_minimum_required(VERSION 3.25)

set(layers platform kzr generated service ipc client)
set(starter platform/os/thread.h)
# A std::thread (or jthread) made as a named object or a temporary, and the
# other ways a thread is made; the first that matches a line names it.
set(starts
  "std::j?thread[ \t]+[A-Za-z_][A-Za-z0-9_]*[ \t]*[({]"
  "std::j?thread[ \t]*[({]"
  "std::async[ \t]*[(<]"
  "pthread_create"
  "thrd_create"
  "g_thread_(try_)?new")

set(offenders)
foreach(layer IN LISTS layers)
  file(GLOB_RECURSE sources ${SOURCE_ROOT}/${layer}/*.h ${SOURCE_ROOT}/${layer}/*.hpp ${SOURCE_ROOT}/${layer}/*.c
       ${SOURCE_ROOT}/${layer}/*.cc ${SOURCE_ROOT}/${layer}/*.cpp ${SOURCE_ROOT}/${layer}/*.inc)
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH shown ${SOURCE_ROOT} ${source})
    if(shown STREQUAL starter)
      continue()
    endif()
    file(STRINGS ${source} lines REGEX "thread|async|thrd_")
    foreach(line IN LISTS lines)
      foreach(start IN LISTS starts)
        string(REGEX MATCH "${start}" found "${line}")
        if(found)
          list(APPEND offenders "${shown}: ${found}")
          break()
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()

if(offenders)
  list(JOIN offenders "\n  " listed)
  message(FATAL_ERROR "Threads started without an alternate signal stack (use platform/os/thread.h):\n  ${listed}")
endif()
