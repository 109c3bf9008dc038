#pragma once

#include "platform/os/unique_fd.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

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
  std::uint32_t code = 0;      // Win32 number; 0 when the set was written
  std::size_t index = 0;       // the file that failed
  bool while_writing = false;  // false: creating (or putting in place) failed
};

// Writes every file to a temporary file of the folder (never following a
// link), then puts the set in place as a whole: once every temporary file is
// written, a commit record naming them is put in place, then each is renamed
// over its name and the record goes. A crash before the record leaves the old
// set, a crash after it the new one (RecoverFileSet finishes the renames).
// When any step fails the temporary files and every name of the set are
// removed: a partial set must never count as present. Writers of one folder
// take turns (a lock on the folder).
FileSetFailure ReplaceFileSet(int folder, std::span<const NamedContent> files, mode_t mode);

// The commit record: one line "<temporary name>/<name>" per file.
inline constexpr char kFileSetCommitRecord[] = ".set-commit";
// Temporary files are named "." + name + kTemporaryMark + 16 hex digits.
inline constexpr char kTemporaryMark[] = ".new-";

// Finishes a set whose writer died after its commit record, and removes the
// temporary files a dead writer left. Done by ReplaceFileSet too.
void RecoverFileSet(int folder);

}  // namespace Veilpath
