#include "platform/os/own_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::os {

UniqueFd OpenOwnFileToAppend(const std::filesystem::path& file, mode_t mode) {
  // O_NONBLOCK: a FIFO without a reader fails at once, one with a reader is
  // refused below before anything is written to it.
  UniqueFd fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode));
  struct stat info {};
  if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      (info.st_uid != ::geteuid() && info.st_uid != 0)) {
    return {};
  }
  return fd;
}

}  // namespace platform::os
