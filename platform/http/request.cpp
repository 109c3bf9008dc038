#include "platform/http/request.h"

#include "platform/http/curl_handles.h"
#include "platform/http/request_text.h"
#include "platform/http/secure_failure.h"
#include "platform/http/transfer.h"
#include "platform/http/winhttp_errors.h"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace platform::http {
namespace {

using detail::Phase;
using detail::TransferOutcome;

// The answer arrives in chunks of at most this many bytes.
constexpr long kReadChunk = 8192;
// libcurl's connect limit would cut the name look-up too; the real limits are kept by
// RunTransfer, so this only bounds a look-up that has no limit of its own.
constexpr long kConnectBackstopMs = 24L * 60 * 60 * 1000;

Result Failure(WinHttpError error, Step step) {
  Result result;
  result.error = error;
  result.failed_step = step;
  return result;
}

// Makes OpenSSL itself check the certificate's name, so a mismatch shows in the verify
// result next to expiry and unknown issuers.
CURLcode RequireHostInCertificate(CURL*, void* ssl_ctx, void* host_text) {
  X509_VERIFY_PARAM* param = SSL_CTX_get0_param(static_cast<SSL_CTX*>(ssl_ctx));
  const auto& host = *static_cast<const std::string*>(host_text);
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  const bool set = X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1 ||
                   X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) == 1;
  return set ? CURLE_OK : CURLE_SSL_CERTPROBLEM;
}

void SetBody(CURL* easy, const Request& request) {
  const bool get = request.verb == "GET";
  if (get) {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    return;
  }
  // A POST body goes out as it is; an empty one as "Content-Length: 0".
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
  if (request.verb != "POST") {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.verb.c_str());
  }
}

// The proxy is the platform's default one: libcurl takes it from the environment
// (http_proxy, https_proxy, all_proxy). Loopback hosts never go through it.
void SetProxyBypass(CURL* easy) {
  const char* listed = std::getenv("no_proxy");
  if (listed == nullptr) listed = std::getenv("NO_PROXY");
  const std::string hosts = detail::NoProxyHosts(listed != nullptr ? listed : "");
  curl_easy_setopt(easy, CURLOPT_NOPROXY, hosts.c_str());
}

void SetTls(CURL* easy, const Request& request, const std::string& bare_host) {
  curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!request.ca_file.empty()) {
    // A configured CA file is the only trust: the system's folder of roots is left out.
    curl_easy_setopt(easy, CURLOPT_CAINFO, request.ca_file.c_str());
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  }
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &RequireHostInCertificate);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &bare_host);
}

bool Append(detail::HeaderList& list, const char* line) {
  curl_slist* grown = curl_slist_append(list.get(), line);
  if (grown == nullptr) {
    return false;
  }
  static_cast<void>(list.release());
  list.reset(grown);
  return true;
}

// The caller's lines, and blank lines for the headers libcurl would add to a POST unless
// told to send them empty, which leaves them out. False when memory ran out.
bool BuildHeaders(const Request& request, detail::HeaderList& list) {
  for (const char* blank : {"Accept:", "Content-Type:", "Expect:"}) {
    const bool given = std::any_of(request.headers.begin(), request.headers.end(),
                                   [&](const std::string& line) { return SameHeader(line, blank); });
    if (!given && !Append(list, blank)) {
      return false;
    }
  }
  return std::all_of(request.headers.begin(), request.headers.end(),
                     [&](const std::string& line) { return Append(list, line.c_str()); });
}

Step FailedStep(const TransferOutcome& outcome) {
  switch (outcome.phase) {
    case Phase::kResolving:
    case Phase::kConnecting:
    case Phase::kSending: return Step::kSendRequest;
    case Phase::kAwaitingResponse: return Step::kReceiveResponse;
    case Phase::kReading: break;
  }
  const bool waited_too_long = outcome.timed_out || outcome.code == CURLE_OPERATION_TIMEDOUT;
  return waited_too_long ? Step::kQueryDataAvailable : Step::kReadData;
}

std::uint32_t SecureFailureFlags(const TransferOutcome& outcome) {
  switch (outcome.code) {
    case CURLE_PEER_FAILED_VERIFICATION:
      // A verified chain that still failed can only have failed on the name.
      return outcome.verify_result != 0 ? SecureFailureFromVerifyResult(outcome.verify_result)
                                        : secure_failure::kCertCnInvalid;
    case CURLE_SSL_CONNECT_ERROR:  // the handshake itself failed
    case CURLE_SSL_CIPHER: return secure_failure::kSecurityChannelError;
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS: return secure_failure::kInvalidCert;
    default: return 0;
  }
}

}  // namespace

std::string_view StepName(Step step) noexcept {
  switch (step) {
    case Step::kOpen: return "WinHttpOpen";
    case Step::kConnect: return "WinHttpConnect";
    case Step::kOpenRequest: return "WinHttpOpenRequest";
    case Step::kAddHeaders: return "WinHttpAddRequestHeaders";
    case Step::kSendRequest: return "WinHttpSendRequest";
    case Step::kReceiveResponse: return "WinHttpReceiveResponse";
    case Step::kQueryDataAvailable: return "WinHttpQueryDataAvailable";
    case Step::kReadData: return "WinHttpReadData";
    case Step::kNone:
    case Step::kValidate: break;
  }
  return {};
}

bool SameHeader(std::string_view line, std::string_view other) noexcept {
  const std::string_view name = line.substr(0, line.find(':'));
  const std::string_view other_name = other.substr(0, other.find(':'));
  return std::equal(name.begin(), name.end(), other_name.begin(), other_name.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

bool Initialize() noexcept { return detail::EnsureCurlGlobalInit(); }

Result CheckRequest(const Request& request) {
  if (request.verb == "GET" && !request.body.empty()) {
    return Failure(WinHttpError::kBodyWithGetRefused, Step::kValidate);
  }
  if (!detail::Origin(request.secure, request.host, request.port)) {
    return Failure(WinHttpError::kInvalidUrl, Step::kConnect);
  }
  if (!detail::IsValidVerb(request.verb) || !detail::IsValidPath(request.path)) {
    return Failure(WinHttpError::kInvalidParameter, Step::kOpenRequest);
  }
  if (!std::all_of(request.headers.begin(), request.headers.end(),
                   [](const std::string& line) { return detail::IsValidHeaderLine(line); })) {
    return Failure(WinHttpError::kInvalidParameter, Step::kAddHeaders);
  }
  return {};
}

Result Perform(const Request& request, const SecureFailureHook& on_secure_failure) {
  Result checked = CheckRequest(request);
  if (!checked.ok()) {
    return checked;
  }
  if (!Initialize()) {
    return Failure(WinHttpError::kInternalError, Step::kOpen);
  }
  detail::EasyHandle easy(curl_easy_init());
  if (!easy) {
    return Failure(WinHttpError::kNotEnoughMemory, Step::kOpen);
  }
  const std::string url = *detail::Origin(request.secure, request.host, request.port) + request.path;
  const std::string bare_host(detail::BareHost(request.host));

  detail::HeaderList headers;
  if (!BuildHeaders(request, headers)) {
    return Failure(WinHttpError::kNotEnoughMemory, Step::kAddHeaders);
  }

  CURL* handle = easy.get();
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  // A cancelled or timed-out exchange leaves a name look-up still under way to its own
  // thread, which ends with the resolver's time-out; otherwise ending the transfer would
  // wait for it (75 s with a resolver that never answers).
  curl_easy_setopt(handle, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kReadChunk);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, kConnectBackstopMs);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  if (!request.user_agent.empty()) {
    curl_easy_setopt(handle, CURLOPT_USERAGENT, request.user_agent.c_str());
  }
  SetBody(handle, request);
  SetProxyBypass(handle);
  if (request.secure) {
    SetTls(handle, request, bare_host);
  }

  const detail::TransferOptions options{.body_size = request.body.size(),
                                        .status_only = request.status_only,
                                        .answer_limit = request.answer_limit,
                                        .max_answer_bytes = request.max_answer_bytes,
                                        .cancel = request.cancel,
                                        .sink = request.body_sink};
  TransferOutcome outcome = detail::RunTransfer(std::move(easy), request.timeouts, options);
  const bool interrupted = outcome.timed_out || outcome.cancelled;
  if (outcome.code == CURLE_OK && !interrupted) {
    Result result;
    result.answer = std::move(outcome.answer);
    result.status = static_cast<std::uint32_t>(outcome.status);
    result.headers = std::move(outcome.headers);
    return result;
  }
  // A cut answer is a failure, never a shorter answer.
  Result result;
  result.error = outcome.cancelled       ? make_error_code(WinHttpError::kOperationCancelled)
                 : outcome.timed_out     ? make_error_code(WinHttpError::kTimeout)
                 : outcome.too_large     ? make_error_code(WinHttpError::kAnswerTooLarge)
                 : outcome.sink_refused  ? make_error_code(WinHttpError::kBodyRefused)
                 : outcome.out_of_memory ? make_error_code(WinHttpError::kNotEnoughMemory)
                                         : WinHttpErrorFromCurl(outcome.code);
  result.failed_step = FailedStep(outcome);
  result.secure_failure_flags = interrupted ? 0 : SecureFailureFlags(outcome);
  if (result.secure_failure_flags != 0 && on_secure_failure) {
    on_secure_failure(result.secure_failure_flags);
  }
  return result;
}

}  // namespace platform::http
