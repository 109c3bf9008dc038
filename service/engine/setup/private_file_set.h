#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "platform/os/unique_fd.h"

// Files the engine writes for OpenVPN (its configuration, and the password
// and private key it connects with), in a folder only the service may change.
namespace Veilpath {

// Opens the folder, creating it (0700) when missing. A folder that is a
// symbolic link, is not owned by the service's user or may be written by
// others is refused (5). 0 or a Win32 number.
std::uint32_t OpenPrivateFolder(const std::filesystem::path& folder, platform::os::UniqueFd& out);

struct NamedContent {
  std::string name;
  std::string_view bytes;
};

// Where writing a set stopped.
struct FileSetFailure {
  std::uint32_t code = 0;   // Win32 number; 0 when the set was written
  std::size_t index = 0;    // the file that failed
  bool while_writing = false;  // false: creating (or putting in place) failed
};

// Writes every file to a temporary file of the folder (never following a
// link), then renames each over its name, so that a reader sees a whole file
// or none. When any step fails the temporary files and every name of the set
// are removed: a partial set must never count as present.
FileSetFailure ReplaceFileSet(int folder, std::span<const NamedContent> files, mode_t mode);

}  // namespace Veilpath
