#pragma once

#include <cstdint>

namespace platform::os {

// Win32 result numbers that the system reports across its layers.
namespace win32 {
inline constexpr std::uint32_t kSuccess = 0;
inline constexpr std::uint32_t kFileNotFound = 2;
inline constexpr std::uint32_t kPathNotFound = 3;
inline constexpr std::uint32_t kAccessDenied = 5;
inline constexpr std::uint32_t kInvalidHandle = 6;
inline constexpr std::uint32_t kNotEnoughMemory = 8;
inline constexpr std::uint32_t kInvalidData = 13;
inline constexpr std::uint32_t kGenFailure = 31;
inline constexpr std::uint32_t kNotSupported = 50;
inline constexpr std::uint32_t kFileExists = 80;
inline constexpr std::uint32_t kInvalidParameter = 87;
inline constexpr std::uint32_t kInsufficientBuffer = 122;
inline constexpr std::uint32_t kAlreadyExists = 183;
inline constexpr std::uint32_t kMoreData = 234;
inline constexpr std::uint32_t kWaitTimeout = 258;
inline constexpr std::uint32_t kNotFound = 1168;
}  // namespace win32

// The calling thread's last-error value, as small system routines leave it.
std::uint32_t GetLastError() noexcept;
void SetLastError(std::uint32_t code) noexcept;

// Maps an errno value to the nearest Win32 number (unknown values map to 31).
std::uint32_t Win32FromErrno(int error) noexcept;

}  // namespace platform::os
