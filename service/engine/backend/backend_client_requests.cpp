/*
 * Builds the four back-end requests and applies their answers to the engine. Each request has two
 * entries, one that POSTs and one that takes the answer's bytes, and both run the same Apply
 * method inside Run, so thrown failures become result codes on either way. An answer is parsed
 * first; where it carries a status, refusals are handled before settings, credentials or the
 * current server are touched. The status text is cleared at the start of the configuration and
 * status requests, and the cached initialization body is dropped after a configuration request.
 */
#include "generated/quorvvpnwindowslayer.pb.h"
#include "kzr/base/win32_error.h"
#include "platform/net/ip_address.h"
#include "service/engine/backend/backend_client.h"
#include "service/engine/backend/backend_text.h"
#include "service/engine/backend/failure.h"
#include "service/engine/backend/server_entries.h"
#include "service/engine/common/log_line.h"
#include "service/engine/common/text_conversion.h"
#include "service/engine/core/environment.h"
#include "service/engine/core/result_codes.h"
#include "service/engine/core/veilpath_engine.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace Veilpath {
namespace {

namespace layer = com::quorv::vpn::layer::proto;
namespace windows = com::quorv::vpn::windows::proto;

// Run and Parse get the same prefix within a request, so its failures read alike wherever they
// arise.
constexpr wchar_t kInitializationError[] = L"getInitializationInfo error: ";
constexpr wchar_t kSettingsError[] = L"getSettings error: ";
constexpr wchar_t kConfigError[] = L"getConfig error: ";
constexpr wchar_t kStatusError[] = L"getStatus error: ";

// getConfig without a connection object to keep the credentials.
constexpr std::uint32_t kConnectionObjectMissing = kzr::win32::kInvalidHandle;

OpenVpnCredentials CredentialsFrom(const windows::KWauthInfo& auth) {
  return {.UserName = auth.username(),
          .Password = auth.password(),
          .CaCertificate = auth.ca_certificate(),
          .Certificate = auth.certificate(),
          .PrivateKey = auth.private_key(),
          .Cipher = auth.cipher()};
}

}  // namespace

// The lock is released while the body is built, because that calls into the engine. Two threads
// may therefore build at the same time; the later one's body stays in the cache.
std::string BackendClient::InitializationBody() {
  {
    const std::lock_guard lock(mutex_);
    // While a body is cached the identity is not asked for again; ClearCachedRequest ends that.
    if (!cached_request_.empty()) return cached_request_;
  }
  layer::VeilpathRequest request;
  FillRequestIdentity(BackendRequest::kInitialization, *request.mutable_identity());
  request.set_request_type(layer::REQUEST_PLAIN);
  std::string body = request.SerializeAsString();
  const std::lock_guard lock(mutex_);
  cached_request_ = body;
  return body;
}

std::uint32_t BackendClient::getInitializationInfo() {
  // The body is built and sent inside the callable, so an exception from either step is turned
  // into a code too.
  return Run(kInitializationError,
             [this] { return ApplyInitializationAnswer(Post(L"/W/getVeilpath", InitializationBody())); });
}

std::uint32_t BackendClient::HandleInitializationAnswer(const std::string& answer) {
  return Run(kInitializationError, [&] { return ApplyInitializationAnswer(answer); });
}

std::uint32_t BackendClient::ApplyInitializationAnswer(const std::string& answer) {
  layer::VeilpathResponse response;
  Parse(answer, response, kInitializationError);
  const std::uint32_t result = ApplyStatus(response.status());
  // A refusal or back-end error ends here, before the configuration files, DNS servers and server
  // list are changed.
  if (result != ResultCode::kSuccess) return result;
  // Absent settings are the empty defaults: no file can be written (900013), no server listed.
  return ApplySettings(response.settings(), true);
}

std::uint32_t BackendClient::getSettings() {
  return Run(kSettingsError, [this] {
    layer::KWidentity identity;
    FillRequestIdentity(BackendRequest::kSettings, identity);
    return ApplySettingsAnswer(Post(L"/W/getSettings", identity.SerializeAsString()));
  });
}

std::uint32_t BackendClient::HandleSettingsAnswer(const std::string& answer) {
  return Run(kSettingsError, [&] { return ApplySettingsAnswer(answer); });
}

std::uint32_t BackendClient::ApplySettingsAnswer(const std::string& answer) {
  layer::VPNsettings settings;
  Parse(answer, settings, kSettingsError);
  // This answer is a bare settings message without a status, so there is no refusal to test. A DNS
  // address in it is not read; only the initialization answer sets one.
  return ApplySettings(settings, false);
}

void BackendClient::ClearStatusText() {
  const std::lock_guard lock(mutex_);
  status_text_.clear();
}

std::uint32_t BackendClient::getConfig() {
  // Cleared before the exchange, so that a failed request does not leave the text of an earlier
  // one standing.
  ClearStatusText();
  LogText(L"GetConfig called.");
  const std::uint32_t result = Run(kConfigError, [this] {
    layer::VPNconfig request;
    FillRequestIdentity(BackendRequest::kConfig, *request.mutable_identity());
    return ApplyConfigAnswer(Post(L"/W/getConfig", request.SerializeAsString()));
  });
  // Run has already turned failures into a code, so this happens after success and failure alike,
  // and the next initialization request is built afresh.
  ClearCachedRequest();
  return result;
}

std::uint32_t BackendClient::HandleConfigAnswer(const std::string& answer) {
  ClearStatusText();
  const std::uint32_t result = Run(kConfigError, [&] { return ApplyConfigAnswer(answer); });
  ClearCachedRequest();
  return result;
}

std::uint32_t BackendClient::ApplyConfigAnswer(const std::string& bytes) {
  layer::VPNconfig answer;
  Parse(bytes, answer, kConfigError);
  // The status is an extension of the message; when absent it reads as a default instance, not as
  // an error.
  const layer::VPNstatus& status = answer.GetExtension(windows::status);
  // Stored ahead of the refusal test, so a refused configuration answer still shows its text.
  // ApplyStatus uses the opposite order.
  if (status.has_status_text()) StoreStatusText(status.status_text());
  if (const auto refused = Refusal(status.result(), true)) return *refused;
  switch (status.result()) {
    case layer::RESULT_OK:
      // Absent credentials are handed on as six empty texts.
      StoreCredentials(answer);
      return ResultCode::kCredentialsReceived;
    case layer::RESULT_BACKEND_ERROR: return ResultCode::kBackendError;
    // Any other result is a success without credentials; kCredentialsReceived alone tells the
    // caller that they were stored.
    default: return ResultCode::kSuccess;
  }
}

void BackendClient::StoreCredentials(const layer::VPNconfig& answer) {
  IOpenVpnStackProvider* connection = engine_.Connection();
  // Tested before anything is stored, so the VPN name setting also stays as it was.
  if (connection == nullptr) throw Failure(kConnectionObjectMissing, kConfigError);
  const windows::KWauthInfo& auth = answer.GetExtension(windows::auth_info);
  // Each is one line of the "auth" file: a line break would shift the lines.
  if (!IsValidCredentialLine(auth.username()) || !IsValidCredentialLine(auth.password())) {
    // The log names the reason but not the values. The throw comes before the name and the
    // credentials are stored, so a refused answer changes neither.
    LogText(L"credentials refused: the user name or password holds a line break or NUL");
    throw Failure(ResultCode::kAnswerNotParsable, kConfigError);
  }
  // An answer without a name keeps the installation's own.
  const std::wstring vpn_name = CleanBackendText(WidenBytes(answer.identity().vpn_name()));
  // A name that is empty after cleaning counts as missing.
  if (!vpn_name.empty()) {
    if (const auto environment = Environment()) environment->SetStringSetting(SettingId::VpnName, vpn_name);
  }
  connection->StoreCredentials(CredentialsFrom(auth));
}

std::uint32_t BackendClient::getStatus(StatusRequestKind kind) {
  ClearStatusText();
  return Run(kStatusError, [this, kind] {
    layer::StatusRequest request;
    FillRequestIdentity(BackendRequest::kStatus, *request.mutable_identity());
    // For a kind other than these two the request type stays unset.
    if (kind == StatusRequestKind::kAfterFailure) request.set_request_type(layer::REQUEST_AFTER_FAILURE);
    if (kind == StatusRequestKind::kAfterConnect) request.set_request_type(layer::REQUEST_AFTER_CONNECT);
    return ApplyStatusAnswer(kind, Post(L"/W/getStatus", request.SerializeAsString()));
  });
}

std::uint32_t BackendClient::HandleStatusAnswer(StatusRequestKind kind, const std::string& answer) {
  ClearStatusText();
  return Run(kStatusError, [&] { return ApplyStatusAnswer(kind, answer); });
}

std::uint32_t BackendClient::ApplyStatusAnswer(StatusRequestKind kind, const std::string& answer) {
  layer::VPNstatus status;
  Parse(answer, status, kStatusError);
  // After a connection the location refusal sets no error: the connection's outcome does.
  if (const auto refused = Refusal(status.result(), false)) return *refused;
  // The connection has already failed, so no answer makes this a success: RESULT_OK gives
  // kConnectionFailed, while RESULT_SERVER_FULL gives the more exact kServerFull. For the other
  // kinds even RESULT_BACKEND_ERROR ends in kSuccess.
  if (kind == StatusRequestKind::kAfterFailure) {
    if (status.result() == layer::RESULT_SERVER_FULL) return ResultCode::kServerFull;
    if (status.result() == layer::RESULT_BACKEND_ERROR) return ResultCode::kBackendError;
    return ResultCode::kConnectionFailed;
  }
  if (kind == StatusRequestKind::kAfterConnect) SelectCurrentServer(status.server_id());
  return ResultCode::kSuccess;
}

void BackendClient::SelectCurrentServer(std::int64_t server_id) {
  // Reduced to 32 bits to be compared with the ids of the listed servers.
  const std::int32_t id = LowIdBits(server_id);
  std::wstring selected;
  engine_.ChangeStatus(
      [&](ServiceStatus& status) {
        const auto found = std::find_if(status.Servers.begin(), status.Servers.end(),
                                        [id](const ServerEntry& entry) { return entry.Id == id; });
        // An id that is not in the list leaves the current server as it was. The entry and its
        // name are copied here because found points into the status and is of no use after the
        // callback.
        if (found != status.Servers.end()) {
          status.CurrentServer = *found;
          selected = found->Name;
        }
        return true;
      },
      true);
  // Logged after ChangeStatus has returned, not from within the callback. Empty means no match or
  // an entry without a name.
  if (!selected.empty()) LogText(selected);
}

std::optional<std::uint32_t> BackendClient::Refusal(layer::ResultCode result, bool set_location_error) {
  if (result == layer::RESULT_UNAVAILABLE_IN_LOCATION) {
    // The flag decides only whether the engine shows the error; the returned code is the same
    // either way. A user who is not identified sets the error in both cases.
    if (set_location_error) engine_.SetError(VpnError::ErrorServiceUnavailableInClientLocation, true);
    return ResultCode::kUnavailableInLocation;
  }
  if (result == layer::RESULT_USER_NOT_IDENTIFIED) {
    engine_.SetError(VpnError::ErrorCannotIdentifyUser, true);
    return ResultCode::kUserNotIdentified;
  }
  return std::nullopt;
}

std::uint32_t BackendClient::ApplyStatus(const layer::VPNstatus& status) {
  // A refused answer returns before its text is stored, leaving the previous status text in place.
  if (const auto refused = Refusal(status.result(), true)) return *refused;
  if (status.has_status_text()) StoreStatusText(status.status_text());
  // Results without a case of their own count as success here: RESULT_SERVER_FULL, for example,
  // gives kSuccess.
  return status.result() == layer::RESULT_BACKEND_ERROR ? ResultCode::kBackendError : ResultCode::kSuccess;
}

std::uint32_t BackendClient::WriteConfigFiles(const layer::VPNsettings& settings) {
  const auto& write = config_->Setup.createOpenVpnConfigFile;
  // Calling an empty std::function would throw and skip the rest of ApplySettings, so a missing
  // routine is reported as a file not written.
  if (!write) return ResultCode::kConfigFileNotWritten;
  // The dynamic file comes first, and its failure means the second is not attempted. The routine's
  // own error code is replaced by kConfigFileNotWritten.
  if (write(settings.GetExtension(windows::dynamic_config), VpnConnectionMethod::MethodDynamic) != 0) {
    return ResultCode::kConfigFileNotWritten;
  }
  if (write(settings.GetExtension(windows::ipapi_config), VpnConnectionMethod::MethodIpHelperApi) != 0)
    return ResultCode::kConfigFileNotWritten;
  return ResultCode::kSuccess;
}

std::uint32_t BackendClient::ApplySettings(const layer::VPNsettings& settings, bool read_dns_address) {
  // The remaining steps run even when a file could not be written.
  const std::uint32_t result = WriteConfigFiles(settings);
  // Presence is tested apart from the value: an absent address keeps the engine's DNS servers
  // without a word, while one that is present but not an IP address is logged and left out.
  if (read_dns_address && settings.HasExtension(windows::dns_address)) {
    const std::string& address = settings.GetExtension(windows::dns_address);
    if (platform::net::IsIpAddress(address)) {
      engine_.SetDnsServers(address);
    } else {
      LogText(L"DNS address from the back end left out: not an IP address");
    }
  }
  engine_.SetServerList(BuildServerList(settings.servers()));
  // Set after the new list is in place, so that a thread woken by the event finds the new servers
  // and not the old ones.
  engine_.Events().RefreshOptimalLocationEvent()->Set();
  // The file result is returned last, so a caller can see kConfigFileNotWritten although the
  // server list was replaced.
  return result;
}

}  // namespace Veilpath
