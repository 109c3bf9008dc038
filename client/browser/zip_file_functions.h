#pragma once

#include <minizip/ioapi.h>

// minizip's file-function tables of the resource pack.
//
// Reading: the whole archive file is copied into memory at open (bounded by
// client_limits::kMaxPackBytes) and minizip reads the copy, so the file on
// disk is not held open. Read-only: write fails and a create request too.
zlib_filefunc_def MemoryReadFileFunctions();

// Writing: POSIX file calls on the archive file; a failing call leaves its
// reason as the thread's last error.
zlib_filefunc_def PosixFileFunctions();
