# Fails when code outside generated/ calls the runtime's parser directly: a
# message read that way keeps fields the schema does not declare.
# Usage: cmake -DSOURCE_ROOT=<repo> -P no_direct_parse.cmake
set(checked_folders service ipc kzr platform client)
set(direct_parse "(Parse(Partial)?From[A-Za-z]*|Merge(Partial)?From(String|Array|CodedStream|ZeroCopyStream|BoundedZeroCopyStream|Istream))[ ]*\\(")

set(offenders)
foreach(folder IN LISTS checked_folders)
  file(GLOB_RECURSE sources ${SOURCE_ROOT}/${folder}/*.cpp ${SOURCE_ROOT}/${folder}/*.h)
  foreach(source IN LISTS sources)
    file(STRINGS ${source} hits REGEX "${direct_parse}")
    if(hits)
      list(APPEND offenders ${source})
    endif()
  endforeach()
endforeach()

if(offenders)
  list(JOIN offenders "\n  " listed)
  message(FATAL_ERROR "Use backend_proto::ParseMessage instead of the runtime's parser in:\n  ${listed}")
endif()
