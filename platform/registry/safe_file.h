#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/os/unique_fd.h"

// File access for stored settings: never follows a symbolic link at the file
// or at the folder it is opened from, replaces files atomically and locks them
// for read-modify-write across threads and processes. Results are Win32
// numbers (2 missing, 3 folder missing, 5 access or a symbolic link, 13 too
// large or not a regular file).
namespace platform::registry {

using FileDescriptor = platform::os::UniqueFd;

std::uint32_t FileErrorFromErrno(int error);

// Opens a folder for the *At calls below.
std::uint32_t OpenFolder(const std::filesystem::path& folder, FileDescriptor& out);

// Creates the folder with `mode` when missing (missing parents get 0755), then opens it.
std::uint32_t OpenOrCreateFolder(const std::filesystem::path& folder, mode_t mode, FileDescriptor& out);

// Reads a regular file of the folder whole, refusing one larger than `limit`.
std::uint32_t ReadFileAt(int folder, const std::string& name, std::size_t limit, std::string& out);

// Reads a file given by path, as ReadFileAt.
std::uint32_t ReadWholeFile(const std::filesystem::path& file, std::size_t limit, std::string& out);

// An exclusive hold on a named file of a folder for a read-modify-write. A
// replacement renames a new file over the name, so a waiter that wakes up
// holding the replaced file opens the name again until it holds the current one.
class LockedFile {
 public:
  // With `create`, a missing file is made empty with exactly `create_mode`,
  // whatever the process umask; else 2.
  static std::uint32_t Lock(int folder, const std::string& name, bool create, mode_t create_mode, LockedFile& out);

  std::uint32_t Read(std::size_t limit, std::string& out) const;

  // Writes a temporary file in the same folder with the held file's mode,
  // flushes it to disk and renames it over the name.
  std::uint32_t Replace(std::string_view content) const;

  // Changes the held file's mode; later replacements keep it.
  std::uint32_t SetMode(mode_t mode);

 private:
  int folder_ = -1;
  std::string name_;
  FileDescriptor file_;
  mode_t mode_ = 0600;
};

}  // namespace platform::registry
