/*
 * Keeps one error code per thread, so a failure on one thread does not overwrite another's.
 */
#include "platform/os/last_error.h"

#include <cerrno>

namespace platform::os {
namespace {
thread_local std::error_code last_error;
}

std::error_code LastError() noexcept { return last_error; }

void SetLastError(std::error_code error) noexcept { last_error = error; }

std::error_code ErrnoError() noexcept { return {errno, std::system_category()}; }

}  // namespace platform::os
