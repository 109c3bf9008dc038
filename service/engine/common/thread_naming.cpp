/*
 * Reads and writes this process's own /proc entries to learn whether a tracer is attached and to
 * rename one of its threads through that thread's comm file.
 */
#include "service/engine/common/thread_naming.h"

#include "platform/os/thread.h"
#include "platform/os/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace Veilpath {
namespace {
constexpr std::size_t kMaxKernelNameLength = 15;
}

bool DebuggerAttached() {
  std::ifstream status("/proc/self/status");
  constexpr std::string_view kKey = "TracerPid:";
  for (std::string line; std::getline(status, line);) {
    if (!line.starts_with(kKey)) continue;
    const std::size_t digits = line.find_first_not_of(" \t", kKey.size());
    // The value is 0 without a tracer, so "TracerPid:\t0" gives false and "TracerPid:\t4711" gives
    // true; a line without a value counts as no tracer.
    return digits != std::string::npos && line.compare(digits, std::string::npos, "0") != 0;
  }
  return false;
}

bool SetKernelThreadName(std::uint32_t thread_id, std::string_view name) {
  if (thread_id == kCurrentThread) thread_id = platform::os::CurrentThreadId();
  std::string clean;
  for (const char c : name) {
    // The unsigned form keeps UTF-8 bytes from 0x80 up, which a signed char would make negative
    // and drop. Removed characters do not count towards the 15 bytes.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F && clean.size() < kMaxKernelNameLength) clean.push_back(c);
  }
  const std::string path = "/proc/self/task/" + std::to_string(thread_id) + "/comm";
  const platform::os::UniqueFd comm(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
  if (!comm) return false;
  return ::write(comm.get(), clean.data(), clean.size()) == static_cast<ssize_t>(clean.size());
}

void NameThreadForDebugger(std::uint32_t thread_id, std::string_view name) {
  if (DebuggerAttached()) SetKernelThreadName(thread_id, name);
}

}  // namespace Veilpath
