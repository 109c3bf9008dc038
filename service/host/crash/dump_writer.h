#pragma once

#include "service/host/crash/crash_handler.h"
#include "service/host/crash/crash_text.h"

#include <cstdint>

// The dump file of dump_format.md; internal to the crash handler.
namespace Veilpath::crash {

// What a dump holds, tried from the fullest down when writing fails.
enum class DumpLevel : int {
  kFull = 1,     // everything
  kReduced = 2,  // without the memory map
  kMinimal = 3,  // the header, the exception and the registers
};

// "unp<high><low>.mdmp": the high and low 32 bits of the time as 100 ns
// intervals since 1601 (the system's file time), in decimal.
void AppendDumpFileName(CrashText& name, std::int64_t unix_seconds, std::int64_t nanoseconds) noexcept;

// Writes the dump from the start of `fd` (the file is emptied first); `maps_fd`
// is /proc/self/maps or -1. 0, or the errno of the failing call.
// Async-signal-safe.
int WriteDumpFile(int fd, const ExceptionPointers* pointers, DumpLevel level, int maps_fd) noexcept;

}  // namespace Veilpath::crash
