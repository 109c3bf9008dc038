#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

// The file through which a running service tells other processes its state:
// <RunFolder>/service/<name>.state with the lines "state=<n>" and "pid=<n>".
// It is replaced atomically, so a reader sees the old or the new state whole.
namespace kzr::base {

// The service states, numbered as the system's service manager numbers them.
enum class ServiceState : std::uint32_t {
  kStopped = 1,
  kStartPending = 2,
  kStopPending = 3,
  kRunning = 4,
};

struct ServiceStateRecord {
  ServiceState state = ServiceState::kStopped;
  pid_t pid = 0;
};

// A name that can safely become a file name: not empty, at most 128
// characters, no '/', no control characters, not "." or "..".
bool IsValidServiceName(std::wstring_view name);

// Empty when the name is not valid.
std::filesystem::path ServiceStateFilePath(std::wstring_view name);

// Creates the folders (0755) when needed and replaces the file (0644); 0 on
// success, else a Win32 number.
int WriteServiceState(std::wstring_view name, const ServiceStateRecord& record);

// The recorded state; empty when the file is missing or malformed.
std::optional<ServiceStateRecord> ReadServiceState(std::wstring_view name);

}  // namespace kzr::base
