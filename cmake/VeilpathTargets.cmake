# Helpers that keep every folder's CMakeLists.txt to its dependencies.

set(VEILPATH_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
    -Wold-style-cast -Wcast-align -Wunused -Woverloaded-virtual -Wconversion
    -Wsign-conversion -Wnull-dereference -Wdouble-promotion -Wformat=2
    -Wimplicit-fallthrough -Werror)

# GCC 12 at -O3 (the Release configuration) reports false positives inside
# libstdc++'s own code, reached from ordinary string and vector use:
# -Wrestrict in basic_string::_M_replace (GCC bug 105329), -Warray-bounds and
# -Wstringop-overread in the memcpy and memmove of vector::_M_range_insert, and
# -Wnull-dereference in basic_string::_M_data. They are off for that compiler
# and configuration only; every other build, the -O2 one of CI among them,
# keeps them as errors.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  foreach(false_positive restrict array-bounds stringop-overread null-dereference)
    list(APPEND VEILPATH_WARNINGS $<$<CONFIG:Release>:-Wno-${false_positive}>)
  endforeach()
endif()

function(veilpath_warnings target)
  target_compile_options(${target} PRIVATE ${VEILPATH_WARNINGS})
endfunction()

# veilpath_use_precompiled_gtest(<target>)
# With clang, a test program reuses the precompiled gtest header of
# tests/CMakeLists.txt. Its flags must match the header's: -pthread, which some
# packages' flags add, is on for every test program and for the header. GCC 12
# turns out a false -Warray-bounds in libstdc++'s char_traits copy in some test
# files when the header comes precompiled, so its builds parse it each time.
function(veilpath_use_precompiled_gtest target)
  if(TARGET gtest_precompiled)
    target_compile_options(${target} PRIVATE -pthread)
    target_precompile_headers(${target} REUSE_FROM gtest_precompiled)
  endif()
endfunction()

# veilpath_unity_test(<target>)
# A test program compiles its files in batches: gtest's and gmock's headers, parsed
# once a file otherwise, are most of what a test file costs.
option(VEILPATH_UNITY_TESTS "Compile the files of each test program in batches" ON)
function(veilpath_unity_test target)
  if(VEILPATH_UNITY_TESTS)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
endfunction()

# veilpath_unity_library(<target> <sources>)
# A library compiles its files in batches too: most of a small file's cost is
# the headers it shares with its neighbours. Files that include Xlib stay
# alone (its macros and its type Window would leak into their neighbours), and
# so do files whose private types a header's type holds (GCC takes the batch
# for a header and warns of the anonymous namespace): they name themselves with
# the source property SKIP_UNITY_BUILD_INCLUSION.
option(VEILPATH_UNITY_LIBRARIES "Compile the files of each library in batches" ON)
function(veilpath_unity_library target sources)
  if(NOT VEILPATH_UNITY_LIBRARIES)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  foreach(source IN LISTS sources)
    file(STRINGS ${source} xlib REGEX "#include <(X11/|gdk/gdkx\\.h)" LIMIT_COUNT 1)
    if(xlib)
      set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# veilpath_add_child_folders()
# Adds every folder below the calling one that has a CMakeLists.txt.
macro(veilpath_add_child_folders)
  file(GLOB _veilpath_children CONFIGURE_DEPENDS LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(_veilpath_child IN LISTS _veilpath_children)
    if(IS_DIRECTORY ${_veilpath_child} AND EXISTS ${_veilpath_child}/CMakeLists.txt)
      add_subdirectory(${_veilpath_child})
    endif()
  endforeach()
endmacro()

# veilpath_library(<target> [DEPS <targets>...])
# A static library of every .cpp in the calling folder; headers are included
# by their path from the source root ("platform/os/event.h").
function(veilpath_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} Threads::Threads)
  veilpath_warnings(${target})
  veilpath_unity_library(${target} "${sources}")
endfunction()

# A tree whose unit and integration test programs another tree builds and runs
# (scripts/test.sh's GCC tree: the sanitizer tree runs them, and the fuzz script
# every fuzz target's seeds) leaves them out of its default build and its tests.
option(VEILPATH_UNIT_TESTS_ELSEWHERE "Leave unit and integration test programs out of this tree" OFF)

# veilpath_test(<target> LABEL <unit|integration|e2e|gui> [DEPS <targets>...])
# A GoogleTest program of every .cpp in the calling folder, registered with
# CTest test by test under the given label.
function(veilpath_test target)
  cmake_parse_arguments(ARG "" "LABEL" "DEPS;SOURCES" ${ARGN})
  if(ARG_SOURCES)
    set(sources ${ARG_SOURCES})
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  set(checked_elsewhere OFF)
  if(ARG_LABEL STREQUAL "unit" OR ARG_LABEL STREQUAL "integration")
    set(checked_elsewhere ${VEILPATH_UNIT_TESTS_ELSEWHERE})
  endif()
  if(checked_elsewhere)
    add_executable(${target} EXCLUDE_FROM_ALL ${sources})
  else()
    add_executable(${target} ${sources})
  endif()
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  veilpath_use_precompiled_gtest(${target})
  veilpath_unity_test(${target})
  veilpath_warnings(${target})
  if(NOT checked_elsewhere)
    gtest_discover_tests(${target}
      PROPERTIES LABELS ${ARG_LABEL}
      DISCOVERY_TIMEOUT 60)
  endif()
  if(ARG_LABEL STREQUAL "unit" OR ARG_LABEL STREQUAL "integration")
    add_dependencies(unit_and_integration_tests ${target})
  endif()
endfunction()

# veilpath_program(<target> SOURCES <files>... [DEPS <targets>...])
# An executable of the given sources (a small main over a library).
function(veilpath_program target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS})
  veilpath_warnings(${target})
endfunction()

# veilpath_fuzz(<name> SOURCES <files>... [DEPS <targets>...] [ROOT_INPUT])
# A libFuzzer target over LLVMFuzzerTestOneInput, its seed corpus in the
# calling folder's corpus/ (and a libFuzzer dictionary in its file
# "dictionary", when there is one). With VEILPATH_FUZZ (clang) it links
# libFuzzer and scripts/fuzz.sh runs it, longer with ROOT_INPUT: what it
# parses reaches the root service from outside (the back end, OpenVPN, a
# local caller). Otherwise it links a small driver that feeds it every corpus
# file, registered with CTest so the seeds run in every build.
function(veilpath_fuzz name)
  cmake_parse_arguments(ARG "ROOT_INPUT" "" "SOURCES;DEPS" ${ARGN})
  set(target fuzz_${name})
  # Where the seeds run elsewhere (the fuzz script starts every target on its
  # seeds), an ordinary tree leaves the target out of its build and tests.
  if(VEILPATH_UNIT_TESTS_ELSEWHERE AND NOT VEILPATH_FUZZ)
    add_executable(${target} EXCLUDE_FROM_ALL ${ARG_SOURCES})
  else()
    add_executable(${target} ${ARG_SOURCES})
  endif()
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS})
  veilpath_warnings(${target})
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
  if(VEILPATH_FUZZ)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzz_targets ${target})
    if(ARG_ROOT_INPUT)
      set(kind root)
    else()
      set(kind other)
    endif()
    set_property(GLOBAL APPEND PROPERTY VEILPATH_FUZZ_TARGETS "${target}=${corpus}=${kind}")
  else()
    target_link_libraries(${target} PRIVATE fuzz_corpus_driver)
    if(NOT VEILPATH_UNIT_TESTS_ELSEWHERE)
      add_test(NAME FuzzCorpus.${name} COMMAND ${target} ${corpus})
      set_tests_properties(FuzzCorpus.${name} PROPERTIES LABELS unit)
    endif()
  endif()
endfunction()

# veilpath_gui_test(<target> SOURCES <files>... [DEPS <targets>...])
# A GoogleTest program that needs an X display. CTest runs the whole program
# as one test labelled gui under xvfb-run (one X server for all its tests);
# without xvfb-run it runs as it is, and its tests skip when no display opens.
function(veilpath_gui_test target)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  veilpath_use_precompiled_gtest(${target})
  veilpath_unity_test(${target})
  veilpath_warnings(${target})
  find_program(VEILPATH_XVFB_RUN xvfb-run)
  if(VEILPATH_XVFB_RUN)
    add_test(NAME ${target} COMMAND ${VEILPATH_XVFB_RUN} -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:${target}>)
  else()
    add_test(NAME ${target} COMMAND $<TARGET_FILE:${target}>)
  endif()
  set_tests_properties(${target} PROPERTIES LABELS gui TIMEOUT 300)
endfunction()
