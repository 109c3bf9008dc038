#pragma once

#include <cstdint>
#include <system_error>

// The Win32 result numbers the system reports across its layers. The layers
// below (platform/) report std::error_code; the numbers are made here, at the
// edge where the system's own code takes the result.
namespace kzr::win32 {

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
inline constexpr std::uint32_t kRegistryCorrupt = 1015;
inline constexpr std::uint32_t kAlreadyInitialized = 1247;
inline constexpr std::uint32_t kNotFound = 1168;

// Errors that already are Win32 numbers (what SetLastError stores).
const std::error_category& Category() noexcept;

// The nearest Win32 number of an errno value; 31 for one without a match.
std::uint32_t FromErrno(int error) noexcept;

// The Win32 number of an error: its value in Category(); FromErrno of an
// errno value; for the settings store's own errors 13 (wrong type) and 1015
// (damaged key); 31 for any other error; 0 for none.
std::uint32_t FromError(const std::error_code& error) noexcept;

// The calling thread's last error (platform::os::LastError) as a Win32 number,
// and a Win32 number stored as the last error.
std::uint32_t GetLastError() noexcept;
void SetLastError(std::uint32_t code) noexcept;

}  // namespace kzr::win32
