#pragma once

#include <cstdint>

#include "platform/os/last_error.h"

namespace platform::http {

// The WinHTTP and Win32 numbers by which the engine tells transport failures apart.
namespace winhttp {
// The Win32 numbers that WinHTTP also reports.
inline constexpr std::uint32_t kNotEnoughMemory = platform::os::win32::kNotEnoughMemory;
inline constexpr std::uint32_t kInvalidParameter = platform::os::win32::kInvalidParameter;
inline constexpr std::uint32_t kTimeout = 12002;
inline constexpr std::uint32_t kInternalError = 12004;
inline constexpr std::uint32_t kInvalidUrl = 12005;
inline constexpr std::uint32_t kNameNotResolved = 12007;
inline constexpr std::uint32_t kOperationCancelled = 12017;
inline constexpr std::uint32_t kCannotConnect = 12029;
inline constexpr std::uint32_t kConnectionError = 12030;
inline constexpr std::uint32_t kInvalidServerResponse = 12152;
inline constexpr std::uint32_t kSecureFailure = 12175;
}  // namespace winhttp

// A GET that carries a body is refused with this code before any network activity.
inline constexpr std::uint32_t kBodyWithGetRefused = 900000;
// An answer longer than the request's max_answer_bytes.
inline constexpr std::uint32_t kAnswerTooLarge = 900001;

// Maps a libcurl result (CURLcode as int) to its WinHTTP number; 0 stays 0.
std::uint32_t WinHttpErrorFromCurl(int curl_code) noexcept;

}  // namespace platform::http
