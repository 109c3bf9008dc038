#pragma once

#include "platform/os/unique_fd.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// File access for stored settings: never follows a symbolic link at the file
// or at the folder it is opened from, replaces files atomically and locks them
// for read-modify-write across threads and processes. Errors are errno values:
// no_such_file_or_directory for a missing file, not_a_directory for a missing
// folder (a path whose folder is not there), permission_denied for a symbolic
// link or a file that is not a regular file (or not of an owner it may be),
// file_too_large.
namespace platform::registry {

// Whose files may be read or locked.
enum class FileOwner {
  kAnyone,
  // The process's own user, or root: what another user put in the user's own
  // folders is left alone (permission_denied).
  kUserOrRoot,
};

// An errno value of a file call as this module reports it (a symbolic link
// refused by O_NOFOLLOW is permission_denied).
std::error_code FileError(int error);

// A hidden name beside `name`, "." + name + mark + 16 random hexadecimal
// digits, for a new file that is created exclusively (O_EXCL) and renamed over
// `name` once it is whole.
std::string TemporaryName(const std::string& name, std::string_view mark = ".tmp-");

// Removes the temporary files of replacements of `name` that a killed process
// left in the folder (TemporaryName's names with the default mark). Run it
// only while no other process replaces that file.
std::error_code RemoveTemporaryFiles(int folder, const std::string& name);

// The names in an open folder but "." and ".."; the folder's own descriptor
// stays where it is (the listing reads through one of its own).
std::error_code FolderEntries(int folder, std::vector<std::string>& out);

// Opens a folder for the *At calls below.
std::error_code OpenFolder(const std::filesystem::path& folder, os::UniqueFd& out);

// Creates the folder with `mode` when missing (missing parents get 0755), then opens it.
std::error_code OpenOrCreateFolder(const std::filesystem::path& folder, mode_t mode, os::UniqueFd& out);

// Reads a regular file of the folder whole, refusing one larger than `limit`
// (by its size before anything is read, and by what was read).
std::error_code ReadFileAt(int folder, const std::string& name, std::size_t limit, std::string& out,
                           FileOwner owner = FileOwner::kAnyone);

// Reads a file given by path, as ReadFileAt.
std::error_code ReadWholeFile(const std::filesystem::path& file, std::size_t limit, std::string& out,
                              FileOwner owner = FileOwner::kAnyone);

// Opens a regular file given by path for reading, as ReadFileAt opens it: no
// link followed at the file or at its folder, no waiting on a FIFO.
std::error_code OpenRegularFile(const std::filesystem::path& file, os::UniqueFd& out,
                                FileOwner owner = FileOwner::kAnyone);

// Reads an open file whole from its start, refusing one larger than `limit`
// as ReadFileAt does.
std::error_code ReadOpenFile(int file, std::size_t limit, std::string& out);

// An exclusive hold on a named file of a folder for a read-modify-write. A
// replacement renames a new file over the name, so a waiter that wakes up
// holding the replaced file opens the name again until it holds the current one.
class LockedFile {
 public:
  // With `create`, a missing file is made empty with exactly `create_mode`,
  // whatever the process umask; else it is no_such_file_or_directory.
  static std::error_code Lock(int folder, const std::string& name, bool create, mode_t create_mode, LockedFile& out,
                              FileOwner owner = FileOwner::kAnyone);

  std::error_code Read(std::size_t limit, std::string& out) const;

  // Writes a temporary file in the same folder with the held file's mode,
  // flushes it to disk and renames it over the name.
  std::error_code Replace(std::string_view content) const;

  // Changes the held file's mode; later replacements keep it.
  std::error_code SetMode(mode_t mode);

 private:
  int folder_ = -1;
  std::string name_;
  os::UniqueFd file_;
  mode_t mode_ = 0600;
};

}  // namespace platform::registry
