#pragma once

#include <system_error>
#include <type_traits>

namespace platform::http {

// The failures of an exchange, numbered as WinHTTP numbers them (two are the
// Win32 numbers WinHTTP also reports), so that the engine tells transport
// failures apart by the numbers it knows.
enum class WinHttpError {
  kNotEnoughMemory = 8,
  kInvalidParameter = 87,
  kTimeout = 12002,
  kInternalError = 12004,
  kInvalidUrl = 12005,
  kNameNotResolved = 12007,
  kOperationCancelled = 12017,
  kCannotConnect = 12029,
  kConnectionError = 12030,
  kInvalidServerResponse = 12152,
  kSecureFailure = 12175,
  // A GET that carries a body is refused before any network activity.
  kBodyWithGetRefused = 900000,
  // An answer longer than the request's max_answer_bytes.
  kAnswerTooLarge = 900001,
  // The request's body sink refused a chunk.
  kBodyRefused = 900002,
};

const std::error_category& WinHttpCategory() noexcept;
std::error_code make_error_code(WinHttpError error) noexcept;

// The WinHTTP error of a libcurl result (CURLcode as int); empty for CURLE_OK.
std::error_code WinHttpErrorFromCurl(int curl_code) noexcept;

}  // namespace platform::http

template <>
struct std::is_error_code_enum<platform::http::WinHttpError> : std::true_type {};
