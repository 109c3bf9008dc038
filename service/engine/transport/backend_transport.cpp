#include "service/engine/transport/backend_transport.h"

#include "platform/http/winhttp_errors.h"
#include "service/engine/common/log.h"
#include "service/engine/common/text.h"
#include "service/engine/common/vpn_exception.h"

#include <array>
#include <utility>

namespace Veilpath {

std::atomic<std::uint32_t> SecureFailureFlags{0};

namespace {

constexpr const wchar_t* kUserAgent = L"Quorv";

constexpr std::array kSecureFailureTexts{
    std::pair{1U, L"SECURE_FAILURE: CERT_REV_FAILED"},
    std::pair{2U, L"SECURE_FAILURE: INVALID_CERT"},
    std::pair{4U, L"SECURE_FAILURE: CERT_REVOKED"},
    std::pair{8U, L"SECURE_FAILURE: INVALID_CA"},
    std::pair{16U, L"SECURE_FAILURE: CERT_CN_INVALID"},
    std::pair{32U, L"SECURE_FAILURE: CERT_DATE_INVALID"},
    std::pair{0x80000000U, L"SECURE_FAILURE: SECURITY_CHANNEL_ERROR"},
};

std::wstring SecureFailureText(std::uint32_t flags) {
  for (const auto& [flag, text] : kSecureFailureTexts) {
    if (flag == flags) {
      return text;
    }
  }
  return L"SECURE_FAILURE: " + std::to_wstring(flags);
}

std::wstring FailureMessage(const platform::http::Result& result) {
  if (result.failed_step == platform::http::Step::kValidate) {
    return L"Cannot post data using GET verb: ";
  }
  return to_wide(std::string(platform::http::StepName(result.failed_step))) +
         L" returned error: ";
}

}  // namespace

void OnSecureFailure(std::uint32_t flags) {
  SecureFailureFlags.store(flags);
  WriteLog(true, SecureFailureText(flags), true, false);
}

std::string BlockingHttpsRequest(const std::wstring& verb, const std::string& body, bool secure,
                                 const std::wstring& host, const std::wstring& path,
                                 const TransportSettings& settings) {
  platform::http::Request request;
  request.verb = to_narrow(verb);
  request.host = to_narrow(host);
  request.port = secure ? settings.secure_port : settings.plain_port;
  request.path = to_narrow(path);
  request.body = body;
  request.secure = secure;
  request.ca_file = to_narrow(settings.ca_file);
  request.timeouts = settings.timeouts;
  request.user_agent = to_narrow(kUserAgent);

  platform::http::Result result = platform::http::Perform(request, &OnSecureFailure);
  if (!result.ok()) {
    throw VpnException(static_cast<std::int32_t>(result.error), FailureMessage(result));
  }
  return std::move(result.answer);
}

std::string HttpPost(const std::wstring& host, const std::wstring& path, const std::string& body,
                     const TransportSettings& settings) {
  return BlockingHttpsRequest(L"POST", body, true, host, path, settings);
}

std::string HttpGet(const std::wstring& host, const std::wstring& path,
                    const TransportSettings& settings) {
  return BlockingHttpsRequest(L"GET", {}, false, host, path, settings);
}

}  // namespace Veilpath
