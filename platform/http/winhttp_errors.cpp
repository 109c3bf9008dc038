#include "platform/http/winhttp_errors.h"

#include <curl/curl.h>

#include <array>
#include <utility>

namespace platform::http {
namespace {

constexpr std::array kCurlToWinHttp{
    std::pair{CURLE_OPERATION_TIMEDOUT, winhttp::kTimeout},
    std::pair{CURLE_COULDNT_RESOLVE_HOST, winhttp::kNameNotResolved},
    std::pair{CURLE_COULDNT_RESOLVE_PROXY, winhttp::kNameNotResolved},
    std::pair{CURLE_COULDNT_CONNECT, winhttp::kCannotConnect},
    std::pair{CURLE_SEND_ERROR, winhttp::kConnectionError},
    std::pair{CURLE_RECV_ERROR, winhttp::kConnectionError},
    std::pair{CURLE_GOT_NOTHING, winhttp::kConnectionError},
    std::pair{CURLE_PARTIAL_FILE, winhttp::kConnectionError},
    std::pair{CURLE_WEIRD_SERVER_REPLY, winhttp::kInvalidServerResponse},
    // The address is checked before libcurl sees it; this comes from an HTTP/0.9 answer.
    std::pair{CURLE_UNSUPPORTED_PROTOCOL, winhttp::kInvalidServerResponse},
    std::pair{CURLE_BAD_CONTENT_ENCODING, winhttp::kInvalidServerResponse},
    std::pair{CURLE_HTTP2, winhttp::kInvalidServerResponse},
    std::pair{CURLE_HTTP2_STREAM, winhttp::kInvalidServerResponse},
    std::pair{CURLE_PEER_FAILED_VERIFICATION, winhttp::kSecureFailure},
    std::pair{CURLE_SSL_CONNECT_ERROR, winhttp::kSecureFailure},
    std::pair{CURLE_SSL_CERTPROBLEM, winhttp::kSecureFailure},
    std::pair{CURLE_SSL_CIPHER, winhttp::kSecureFailure},
    std::pair{CURLE_SSL_CACERT_BADFILE, winhttp::kSecureFailure},
    std::pair{CURLE_SSL_CRL_BADFILE, winhttp::kSecureFailure},
    std::pair{CURLE_SSL_ISSUER_ERROR, winhttp::kSecureFailure},
    std::pair{CURLE_SSL_INVALIDCERTSTATUS, winhttp::kSecureFailure},
    std::pair{CURLE_SSL_PINNEDPUBKEYNOTMATCH, winhttp::kSecureFailure},
    std::pair{CURLE_SSL_SHUTDOWN_FAILED, winhttp::kSecureFailure},
    std::pair{CURLE_SSL_ENGINE_NOTFOUND, winhttp::kSecureFailure},
    std::pair{CURLE_SSL_ENGINE_SETFAILED, winhttp::kSecureFailure},
    std::pair{CURLE_SSL_ENGINE_INITFAILED, winhttp::kSecureFailure},
    std::pair{CURLE_USE_SSL_FAILED, winhttp::kSecureFailure},
    std::pair{CURLE_URL_MALFORMAT, winhttp::kInvalidUrl},
    std::pair{CURLE_OUT_OF_MEMORY, winhttp::kNotEnoughMemory},
    std::pair{CURLE_ABORTED_BY_CALLBACK, winhttp::kOperationCancelled},
};

}  // namespace

std::uint32_t WinHttpErrorFromCurl(int curl_code) noexcept {
  if (curl_code == CURLE_OK) {
    return 0;
  }
  for (const auto& [curl, win] : kCurlToWinHttp) {
    if (curl == curl_code) {
      return win;
    }
  }
  return winhttp::kInternalError;
}

}  // namespace platform::http
