/*
 * Checks the parent folder first, then creates the client folder and narrows it to its owner. The
 * order matters: in a parent that others can write to, they could swap the folder after it was
 * checked. The first step that fails returns its message and skips the rest.
 */
#include "client/app/system/user_folder.h"

#include "platform/os/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

std::string Quoted(const std::filesystem::path& path) { return "\"" + path.string() + "\""; }

}  // namespace

std::string PrepareUserFolder(const std::filesystem::path& folder, uid_t uid) {
  const auto parent = folder.parent_path();
  struct stat status {};
  // lstat does not follow a link, so a link in the parent's place fails the folder test below.
  if (::lstat(parent.c_str(), &status) != 0) {
    return "the user's run folder " + Quoted(parent) + " is missing: " + std::strerror(errno);
  }
  // With the right owner, mode 0755 passes, while 0775 is refused for its group write bit.
  if (!S_ISDIR(status.st_mode) || (status.st_uid != uid && status.st_uid != 0) ||
      (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return "the user's run folder " + Quoted(parent) + " is not the user's own folder";
  }
  // An existing folder is no error here; the checks below decide whether it is usable.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return "the folder " + Quoted(folder) + " cannot be made: " + std::strerror(errno);
  }
  // Through a handle of the folder itself, so that what is checked is what is changed.
  const platform::os::UniqueFd handle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!handle || ::fstat(handle.get(), &status) != 0 || status.st_uid != uid) {
    return "the folder " + Quoted(folder) + " is not the user's own folder (or is a link)";
  }
  // The mask 07777 takes in the setuid, setgid and sticky bits, so 02700 is also reset to 0700.
  if ((status.st_mode & 07777) != 0700 && ::fchmod(handle.get(), 0700) != 0) {
    return "the folder " + Quoted(folder) + " cannot be made private: " + std::strerror(errno);
  }
  return {};
}
