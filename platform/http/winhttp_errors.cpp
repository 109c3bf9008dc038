/*
 * Turns libcurl results into std::error_code values that carry WinHTTP numbers, and supplies the
 * text for each of those numbers. A CURLcode is searched for in one constant table, and the
 * enumerator found there becomes an error_code through make_error_code, which attaches the
 * category. The category is built with Describe as its source of texts. The errors for a refused
 * GET body, an oversized answer and a refusing sink have a text but no row in the table, so no
 * libcurl result leads to them.
 */
#include "platform/http/winhttp_errors.h"

#include "platform/os/error_category.h"

#include <curl/curl.h>

#include <array>
#include <utility>

namespace platform::http {
namespace {

// Several libcurl codes share one WinHTTP error, so the mapping cannot be reversed: a failed
// look-up of the host and one of the proxy both give 12007. The search stops at the first match,
// so a second row for the same code would have no effect.
constexpr std::array kCurlToWinHttp{
    std::pair{CURLE_OPERATION_TIMEDOUT, WinHttpError::kTimeout},
    std::pair{CURLE_COULDNT_RESOLVE_HOST, WinHttpError::kNameNotResolved},
    std::pair{CURLE_COULDNT_RESOLVE_PROXY, WinHttpError::kNameNotResolved},
    std::pair{CURLE_COULDNT_CONNECT, WinHttpError::kCannotConnect},
    std::pair{CURLE_SEND_ERROR, WinHttpError::kConnectionError},
    std::pair{CURLE_RECV_ERROR, WinHttpError::kConnectionError},
    std::pair{CURLE_GOT_NOTHING, WinHttpError::kConnectionError},
    std::pair{CURLE_PARTIAL_FILE, WinHttpError::kConnectionError},
    std::pair{CURLE_WEIRD_SERVER_REPLY, WinHttpError::kInvalidServerResponse},
    // The address is checked before libcurl sees it; this comes from an HTTP/0.9 answer.
    std::pair{CURLE_UNSUPPORTED_PROTOCOL, WinHttpError::kInvalidServerResponse},
    std::pair{CURLE_BAD_CONTENT_ENCODING, WinHttpError::kInvalidServerResponse},
    std::pair{CURLE_HTTP2, WinHttpError::kInvalidServerResponse},
    std::pair{CURLE_HTTP2_STREAM, WinHttpError::kInvalidServerResponse},
    std::pair{CURLE_PEER_FAILED_VERIFICATION, WinHttpError::kSecureFailure},
    std::pair{CURLE_SSL_CONNECT_ERROR, WinHttpError::kSecureFailure},
    std::pair{CURLE_SSL_CERTPROBLEM, WinHttpError::kSecureFailure},
    std::pair{CURLE_SSL_CIPHER, WinHttpError::kSecureFailure},
    std::pair{CURLE_SSL_CACERT_BADFILE, WinHttpError::kSecureFailure},
    std::pair{CURLE_SSL_CRL_BADFILE, WinHttpError::kSecureFailure},
    std::pair{CURLE_SSL_ISSUER_ERROR, WinHttpError::kSecureFailure},
    std::pair{CURLE_SSL_INVALIDCERTSTATUS, WinHttpError::kSecureFailure},
    std::pair{CURLE_SSL_PINNEDPUBKEYNOTMATCH, WinHttpError::kSecureFailure},
    std::pair{CURLE_SSL_SHUTDOWN_FAILED, WinHttpError::kSecureFailure},
    std::pair{CURLE_SSL_ENGINE_NOTFOUND, WinHttpError::kSecureFailure},
    std::pair{CURLE_SSL_ENGINE_SETFAILED, WinHttpError::kSecureFailure},
    std::pair{CURLE_SSL_ENGINE_INITFAILED, WinHttpError::kSecureFailure},
    std::pair{CURLE_USE_SSL_FAILED, WinHttpError::kSecureFailure},
    std::pair{CURLE_URL_MALFORMAT, WinHttpError::kInvalidUrl},
    std::pair{CURLE_OUT_OF_MEMORY, WinHttpError::kNotEnoughMemory},
    std::pair{CURLE_ABORTED_BY_CALLBACK, WinHttpError::kOperationCancelled},
};

// An error_code can hold any int, so the value may match no enumerator; the result is then null.
// The switch has no default, which lets the compiler warn about a new enumerator without a text.
const char* Describe(int value) noexcept {
  switch (static_cast<WinHttpError>(value)) {
    case WinHttpError::kNotEnoughMemory: return "not enough memory";
    case WinHttpError::kInvalidParameter: return "invalid parameter";
    case WinHttpError::kTimeout: return "the operation timed out";
    case WinHttpError::kInternalError: return "internal error";
    case WinHttpError::kInvalidUrl: return "invalid URL";
    case WinHttpError::kNameNotResolved: return "the server name could not be resolved";
    case WinHttpError::kOperationCancelled: return "the operation was cancelled";
    case WinHttpError::kCannotConnect: return "cannot connect";
    case WinHttpError::kConnectionError: return "the connection was reset or ended";
    case WinHttpError::kInvalidServerResponse: return "invalid server response";
    case WinHttpError::kSecureFailure: return "secure failure";
    case WinHttpError::kBodyWithGetRefused: return "a GET cannot carry a body";
    case WinHttpError::kAnswerTooLarge: return "the answer is larger than allowed";
    case WinHttpError::kBodyRefused: return "the receiver refused the answer's body";
  }
  return nullptr;
}

}  // namespace

// Categories are compared by address, so all codes must refer to this one object. A function-local
// static is built on the first call, even when that comes from another file's static
// initialization.
const std::error_category& WinHttpCategory() noexcept {
  static const os::ErrorCategory category("WinHTTP", &Describe);
  return category;
}

// Argument-dependent look-up finds this function when a WinHttpError converts to std::error_code;
// the returns of plain enumerators in WinHttpErrorFromCurl depend on it.
std::error_code make_error_code(WinHttpError error) noexcept { return {static_cast<int>(error), WinHttpCategory()}; }

std::error_code WinHttpErrorFromCurl(int curl_code) noexcept {
  // Success has no row in the table and would otherwise come out as kInternalError.
  if (curl_code == CURLE_OK) {
    return {};
  }
  for (const auto& [curl, win] : kCurlToWinHttp) {
    if (curl == curl_code) {
      // CURLE_OPERATION_TIMEDOUT, for example, matches the first row and leaves as 12002.
      return win;
    }
  }
  return WinHttpError::kInternalError;
}

}  // namespace platform::http
