#include "platform/os/last_error.h"

#include <cerrno>

namespace platform::os {
namespace {
thread_local std::uint32_t last_error = win32::kSuccess;
}

std::uint32_t GetLastError() noexcept { return last_error; }

void SetLastError(std::uint32_t code) noexcept { last_error = code; }

std::uint32_t Win32FromErrno(int error) noexcept {
  switch (error) {
    case 0: return win32::kSuccess;
    case ENOENT: return win32::kFileNotFound;
    case ENOTDIR: return win32::kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return win32::kAccessDenied;
    case EBADF: return win32::kInvalidHandle;
    case ENOMEM: return win32::kNotEnoughMemory;
    case EEXIST: return win32::kAlreadyExists;
    case EINVAL: return win32::kInvalidParameter;
    case ERANGE:
    case ENAMETOOLONG: return win32::kInsufficientBuffer;
    case ENOSYS:
    case EOPNOTSUPP: return win32::kNotSupported;
    case ETIMEDOUT: return win32::kWaitTimeout;
    default: return win32::kGenFailure;
  }
}

}  // namespace platform::os
