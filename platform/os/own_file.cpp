#include "platform/os/own_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform::os {

std::error_code CheckRegularFile(int fd, bool callers_only) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return {errno, std::system_category()};
  if (!S_ISREG(info.st_mode) || (callers_only && info.st_uid != ::geteuid() && info.st_uid != 0)) {
    return std::make_error_code(std::errc::permission_denied);
  }
  return {};
}

UniqueFd OpenOwnFileToAppend(const std::filesystem::path& file, mode_t mode) {
  // O_NONBLOCK: a FIFO without a reader fails at once, one with a reader is
  // refused below before anything is written to it.
  UniqueFd fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode));
  if (!fd.valid() || CheckRegularFile(fd.get(), true)) return {};
  return fd;
}

}  // namespace platform::os
