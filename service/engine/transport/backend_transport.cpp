/*
 * Runs one blocking HTTP or HTTPS exchange through platform::http::Perform and turns a failed
 * result into a VpnException. HttpPost and HttpGet fix the verb and the secure flag and hand over
 * to BlockingHttpsRequest, which fills the request from the settings. A TLS failure notified
 * during the exchange goes to OnSecureFailure, which keeps its flags in one process-wide atomic
 * word. BlockingHttpsRequest does not clear that word, so a reader has to reset it through
 * ExchangeSecureFailureFlags to tell a new failure from an old one.
 */
#include "service/engine/transport/backend_transport.h"

#include "platform/http/secure_failure.h"
#include "platform/http/winhttp_errors.h"
#include "service/engine/common/log_line.h"
#include "service/engine/common/text_conversion.h"
#include "service/engine/common/vpn_exception.h"

#include <array>
#include <atomic>
#include <utility>

namespace Veilpath {
namespace {

namespace http = platform::http;

constexpr char kUserAgent[] = "Quorv";

// Holding the word as a local static makes it valid whenever it is first reached, even from
// another file's static initialisation.
std::atomic<std::uint32_t>& SecureFailureWord() noexcept {
  static std::atomic<std::uint32_t> word{0};
  return word;
}

constexpr std::array kSecureFailureTexts{
    std::pair{http::secure_failure::kCertRevFailed, L"SECURE_FAILURE: CERT_REV_FAILED"},
    std::pair{http::secure_failure::kInvalidCert, L"SECURE_FAILURE: INVALID_CERT"},
    std::pair{http::secure_failure::kCertRevoked, L"SECURE_FAILURE: CERT_REVOKED"},
    std::pair{http::secure_failure::kInvalidCa, L"SECURE_FAILURE: INVALID_CA"},
    std::pair{http::secure_failure::kCertCnInvalid, L"SECURE_FAILURE: CERT_CN_INVALID"},
    std::pair{http::secure_failure::kCertDateInvalid, L"SECURE_FAILURE: CERT_DATE_INVALID"},
    std::pair{http::secure_failure::kSecurityChannelError, L"SECURE_FAILURE: SECURITY_CHANNEL_ERROR"},
};

std::wstring SecureFailureText(std::uint32_t flags) {
  for (const auto& [flag, text] : kSecureFailureTexts) {
    // Equality rather than a bit test: a word with two flags matches no entry, and neither does a
    // flag missing from the table, so both are printed as a number.
    if (flag == flags) return text;
  }
  return L"SECURE_FAILURE: " + std::to_wstring(flags);
}

std::wstring FailureMessage(http::Step step) {
  // Tested first because this text stands alone, without a step name or the "returned error"
  // ending.
  if (step == http::Step::kValidate) return L"Cannot post data using GET verb: ";
  // WinHTTP reports an answer that breaks off at the next WinHttpQueryDataAvailable;
  // a failed WinHttpReadData of its own never fails the exchange.
  if (step == http::Step::kReadData) step = http::Step::kQueryDataAvailable;
  return to_wide(http::StepName(step)) + L" returned error: ";
}

}  // namespace

std::uint32_t SecureFailureFlags() noexcept { return SecureFailureWord().load(); }

std::uint32_t ExchangeSecureFailureFlags(std::uint32_t flags) noexcept { return SecureFailureWord().exchange(flags); }

void OnSecureFailure(std::uint32_t flags) {
  // Stored before the line is written, so the flags are already readable when the line appears in
  // the log.
  SecureFailureWord().store(flags);
  LogText(SecureFailureText(flags));
}

std::string BlockingHttpsRequest(const std::wstring& verb, const std::string& body, bool secure,
                                 const std::wstring& host, const std::wstring& path, const TransportSettings& settings,
                                 const std::shared_ptr<platform::os::Event>& cancel) {
  http::Request request;
  request.verb = to_narrow(verb);
  request.host = to_narrow(host);
  // `secure` picks the port as well as TLS: with default settings a secure request goes to 443 and
  // a plain one to 80.
  request.port = secure ? settings.secure_port : settings.plain_port;
  request.path = to_narrow(path);
  request.body = body;
  request.secure = secure;
  request.ca_file = to_narrow(settings.ca_file);
  request.timeouts = settings.timeouts;
  request.max_answer_bytes = settings.max_answer_bytes;
  request.cancel = cancel;
  request.user_agent = kUserAgent;

  http::Result result = http::Perform(request, &OnSecureFailure);
  if (!result.ok()) {
    throw VpnException(static_cast<std::int32_t>(result.error.value()), FailureMessage(result.failed_step));
  }
  // A member of a local is not moved implicitly on return; without std::move an answer of up to 8
  // MiB would be copied.
  return std::move(result.answer);
}

std::string HttpPost(const std::wstring& host, const std::wstring& path, const std::string& body,
                     const TransportSettings& settings, const std::shared_ptr<platform::os::Event>& cancel) {
  return BlockingHttpsRequest(L"POST", body, true, host, path, settings, cancel);
}

std::string HttpGet(const std::wstring& host, const std::wstring& path, const TransportSettings& settings,
                    const std::shared_ptr<platform::os::Event>& cancel) {
  return BlockingHttpsRequest(L"GET", {}, false, host, path, settings, cancel);
}

}  // namespace Veilpath
