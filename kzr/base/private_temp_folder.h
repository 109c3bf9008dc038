#pragma once

#include "platform/os/unique_fd.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kzr::base {

// The temporary folders tried in order: $TMPDIR when it is absolute, else
// /tmp; then $XDG_RUNTIME_DIR when absolute; then `more` (the caller's own
// state folder). Only a folder owned by the caller or root, that others
// cannot write unless its sticky bit keeps them from renaming what is not
// theirs, is used.
//
// A folder of the caller's own for a download and the program started from
// it: made by the caller, 0700, with a unique name ("<prefix>XXXXXX") in the
// first candidate that passes and takes it, held open and locked (flock)
// while the object lives. Everything in it is reached through its
// descriptor, never again by its path. A child that inherits the descriptor
// holds the lock on, and with it keeps the folder from being removed as an
// earlier run's.
class PrivateTempFolder {
 public:
  // None, with the reason in kzr::win32::GetLastError(), when no candidate
  // passes or takes it.
  static std::optional<PrivateTempFolder> Make(std::string_view prefix, const std::vector<std::filesystem::path>& more);

  [[nodiscard]] int Descriptor() const { return folder_.get(); }
  // Its name when it was made: for messages and a child's argv[0].
  [[nodiscard]] const std::filesystem::path& Path() const { return path_; }
  // Removes it with everything in it; the object is empty afterwards.
  void Remove();

 private:
  PrivateTempFolder(platform::os::UniqueFd parent, platform::os::UniqueFd folder, std::string name,
                    std::filesystem::path path);

  platform::os::UniqueFd parent_;
  platform::os::UniqueFd folder_;
  std::string name_;
  std::filesystem::path path_;
};

// Removes the caller's "<prefix>*" folders of earlier runs from every
// candidate that passes, except those whose lock someone holds (a download,
// or the program started from it, still running). Returns how many went.
std::size_t RemoveEarlierPrivateTempFolders(std::string_view prefix, const std::vector<std::filesystem::path>& more);

}  // namespace kzr::base
