#pragma once

#include <cstdint>

// minizip results as Win32 numbers: 0 -> 0, -1 (a file call failed) -> the
// thread's last error (31 when none is set), -100 -> 259, -102 -> 87,
// -103 -> 13, -104 -> 1359, -105 -> 23, anything else 31.
std::uint32_t Win32FromZipResult(int result);

// A pack file that could not be opened or made (ERROR_OPEN_FAILED).
inline constexpr std::uint32_t kOpenFailed = 110;

// The thread's last error, 31 (ERROR_GEN_FAILURE) when it is 0: a failure is
// never reported as success.
std::uint32_t LastErrorOrGeneralFailure();
