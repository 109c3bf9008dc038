#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The running program and the processes of the machine, from /proc.
namespace Veilpath {

// The program file's path. An unreadable or cut path throws
// kzr::exceptions::error {error, or 122 when cut, "Unable to retrieve the path of the module!"}.
std::wstring GetModulePath();

// Ids of all running processes. Throws kzr::exceptions::error
// "Unable to take a snapshot of the running processes!" when /proc cannot be read.
std::vector<std::uint32_t> EnumProcessIds();

// The image path of a process. A process that cannot be opened throws
// kzr::exceptions::error "Cannot open process."; one whose image cannot be
// read (a kernel thread, no right to look) "GetProcessImageFileNameW".
std::wstring GetProcessImagePath(std::uint32_t process_id);

}  // namespace Veilpath
