/*
 * Calls ::write until the view is empty, dropping after each call only the bytes that were taken.
 */
#include "platform/os/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace platform::os {

std::error_code WriteAll(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return {errno, std::system_category()};
    }
    // Trying again could loop forever, since nothing was used up.
    if (written == 0) return {EIO, std::system_category()};
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace platform::os
