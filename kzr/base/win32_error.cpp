/*
 * Translates between std::error_code and Win32 numbers. FromError picks the translation by the
 * error's category, and the thread's last error goes through it as well: SetLastError stores a
 * number under Category(), and GetLastError turns whatever is stored, from this layer or another,
 * back into a number.
 */
#include "kzr/base/win32_error.h"

#include "platform/os/error_category.h"
#include "platform/os/last_error.h"
#include "platform/registry/registry_error.h"

#include <cerrno>

namespace kzr::win32 {
namespace {

const char* Describe(int) noexcept { return nullptr; }

std::uint32_t FromRegistryError(platform::registry::RegistryError error) noexcept {
  switch (error) {
    case platform::registry::RegistryError::kWrongType: return kInvalidData;
    case platform::registry::RegistryError::kCorruptKey: return kRegistryCorrupt;
  }
  // The argument is cast from a plain int, so a value that matches no case still needs a result.
  return kGenFailure;
}

}  // namespace

const std::error_category& Category() noexcept {
  // Categories compare by address, so one shared object must serve every caller, or the test in
  // FromError would not recognise stored Win32 numbers.
  static const platform::os::ErrorCategory category("Win32", &Describe);
  return category;
}

std::uint32_t FromErrno(int error) noexcept {
  // Several errno values share one number, so the mapping cannot be reversed: EACCES and EROFS
  // both give 5.
  switch (error) {
    case 0: return kSuccess;
    case ENOENT: return kFileNotFound;
    case ENOTDIR: return kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ELOOP: return kAccessDenied;  // a symbolic link refused by O_NOFOLLOW
    case EBADF: return kInvalidHandle;
    case ENOMEM: return kNotEnoughMemory;
    case EFBIG:
    case EBADMSG: return kInvalidData;
    case EEXIST: return kAlreadyExists;
    case EINVAL: return kInvalidParameter;
    case ERANGE:
    case ENAMETOOLONG: return kInsufficientBuffer;
    case ENOSYS:
    case EOPNOTSUPP: return kNotSupported;
    case ETIMEDOUT: return kWaitTimeout;
    default: return kGenFailure;
  }
}

std::uint32_t FromError(const std::error_code& error) noexcept {
  if (!error) return kSuccess;
  const auto& category = error.category();
  // Already a Win32 number, so it passes unchanged: 183 stored by SetLastError is read back as
  // 183.
  if (category == Category()) return static_cast<std::uint32_t>(error.value());
  if (category == std::system_category() || category == std::generic_category()) return FromErrno(error.value());
  if (category == platform::registry::RegistryCategory()) {
    return FromRegistryError(static_cast<platform::registry::RegistryError>(error.value()));
  }
  return kGenFailure;
}

std::uint32_t GetLastError() noexcept { return FromError(platform::os::LastError()); }

void SetLastError(std::uint32_t code) noexcept { platform::os::SetLastError({static_cast<int>(code), Category()}); }

}  // namespace kzr::win32
