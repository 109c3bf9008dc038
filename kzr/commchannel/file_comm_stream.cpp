/*
 * Writes a body to a file descriptor and reports failures as Win32 numbers. Open or Adopt supplies
 * the descriptor, Write and Sync refuse to run without one, and Close gives it up.
 */
#include "kzr/commchannel/file_comm_stream.h"

#include "kzr/base/win32_error.h"
#include "platform/os/utf8.h"
#include "platform/os/write_all.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace CommChannel {

std::uint32_t OFileCommStream::Open(const std::wstring& path, mode_t permissions) {
  fd_.Reset(::open(platform::os::PathFromWide(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   permissions));
  return fd_.valid() ? kzr::win32::kSuccess : kzr::win32::FromErrno(errno);
}

std::uint32_t OFileCommStream::Write(std::span<const std::uint8_t> bytes) {
  if (!fd_.valid()) return kzr::win32::kInvalidHandle;
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return kzr::win32::FromError(platform::os::WriteAll(fd_.get(), text));
}

std::uint32_t OFileCommStream::Sync() {
  if (!fd_.valid()) return kzr::win32::kInvalidHandle;
  return ::fsync(fd_.get()) == 0 ? kzr::win32::kSuccess : kzr::win32::FromErrno(errno);
}

std::uint32_t OFileCommStream::Close() {
  // Closing a stream that is not open counts as success, so Close may be called twice.
  if (!fd_.valid()) return kzr::win32::kSuccess;
  // Ownership is given up before close, so the destructor cannot close the same number again, even
  // when close reports an error.
  const int fd = fd_.Release();
  return ::close(fd) == 0 ? kzr::win32::kSuccess : kzr::win32::FromErrno(errno);
}

}  // namespace CommChannel
