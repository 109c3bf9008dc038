#pragma once

#include "platform/os/unique_fd.h"

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>
#include <utility>

namespace CommChannel {

// A file a channel writes a body into. Open never replaces a file in place
// and never follows a link: a file, folder or link already at the path is an
// error, so nobody can make the program write where it did not mean to.
class OFileCommStream {
 public:
  OFileCommStream() = default;
  OFileCommStream(const OFileCommStream&) = delete;
  OFileCommStream& operator=(const OFileCommStream&) = delete;

  // 0, or a Win32 number (183 when something is in the way, 2 without its folder).
  std::uint32_t Open(const std::wstring& path, mode_t permissions = 0600);
  // Writes go to a file the caller opened (and made where it wanted it).
  void Adopt(platform::os::UniqueFd fd) { fd_ = std::move(fd); }
  // 0, or the Win32 number of the failing write (6 when not open).
  std::uint32_t Write(std::span<const std::uint8_t> bytes);
  // What was written reaches the disk before the call returns.
  std::uint32_t Sync();
  std::uint32_t Close();
  [[nodiscard]] bool IsOpen() const { return fd_.valid(); }

 private:
  platform::os::UniqueFd fd_;
};

}  // namespace CommChannel
