#include "service/engine/common/log_file.h"

#include "platform/os/unique_fd.h"
#include "platform/os/write_all.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace Veilpath {
namespace {

constexpr mode_t kFolderMode = 0755;
constexpr mode_t kFileMode = 0644;
constexpr char kByteOrderMark[] = "\xFF\xFE";

platform::os::UniqueFd OpenFolder(const std::filesystem::path& folder) {
  return platform::os::UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The log folder, created when missing; it must be ours and closed to
// writes by others, since the file is renamed and re-created inside it.
platform::os::UniqueFd OpenLogFolder(const std::filesystem::path& data_folder) {
  const std::filesystem::path folder = data_folder / kLogFolderName;
  platform::os::UniqueFd fd = OpenFolder(folder);
  if (!fd && errno == ENOENT) {
    if (::mkdir(folder.c_str(), kFolderMode) != 0 && errno != EEXIST) return {};
    fd = OpenFolder(folder);
    if (fd) ::fchmod(fd.get(), kFolderMode);
  }
  if (!fd) return {};
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || info.st_uid != ::geteuid()) return {};
  const mode_t foreign_write = S_IWGRP | S_IWOTH;
  if ((info.st_mode & foreign_write) != 0 && ::fchmod(fd.get(), info.st_mode & 07777 & ~foreign_write) != 0) {
    return {};
  }
  return fd;
}

struct OpenedLog {
  platform::os::UniqueFd fd;
  bool created = false;
};

// Opens the existing file for appending, else creates it exclusively so that
// only the creator writes the byte-order mark.
OpenedLog OpenLogFile(int folder) {
  constexpr int kAppend = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  for (int attempt = 0; attempt < 2; ++attempt) {
    platform::os::UniqueFd fd(::openat(folder, kLogFileName, kAppend));
    if (fd) return {std::move(fd), false};
    if (errno != ENOENT) return {};
    fd.Reset(::openat(folder, kLogFileName, kAppend | O_CREAT | O_EXCL, kFileMode));
    if (fd) {
      ::fchmod(fd.get(), kFileMode);
      return {std::move(fd), true};
    }
    if (errno != EEXIST) return {};
  }
  return {};
}

}  // namespace

bool AppendToLogFile(const std::filesystem::path& data_folder, std::string_view bytes) noexcept {
  try {
    const platform::os::UniqueFd folder = OpenLogFolder(data_folder);
    if (!folder) return false;
    OpenedLog log = OpenLogFile(folder.get());
    if (!log.fd) return false;
    // A second name for the file (a hard link planted before the folder was
    // closed) would let the log write into, and rotate, someone else's file.
    struct stat info {};
    if (::fstat(log.fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1 ||
        info.st_uid != ::geteuid()) {
      return false;
    }
    std::string record;
    if (log.created) record.assign(kByteOrderMark, 2);
    record.append(bytes);
    const bool written = !platform::os::WriteAll(log.fd.get(), record);
    const bool sized = ::fstat(log.fd.get(), &info) == 0;
    log.fd.Reset();
    if (sized && static_cast<std::uintmax_t>(info.st_size) >= kLogRotateSize) {
      ::renameat(folder.get(), kLogFileName, folder.get(), kOldLogFileName);
    }
    return written;
  } catch (...) {
    return false;
  }
}

}  // namespace Veilpath
