/*
 * Gives the back-end requests their common ground: identity, host, transport, parsing and error
 * handling. A request runs as a callable inside Run, where Post fetches the answer and Parse
 * throws on an unusable one; Run turns the exception into a result code. The status text and the
 * cached request body are shared between threads and are touched only under mutex_.
 */
#include "service/engine/backend/backend_client.h"

#include "generated/parse_message.h"
#include "kzr/base/win32_error.h"
#include "service/engine/backend/backend_text.h"
#include "service/engine/backend/failure.h"
#include "service/engine/backend/os_line.h"
#include "service/engine/common/log_line.h"
#include "service/engine/common/text_conversion.h"
#include "service/engine/core/environment.h"
#include "service/engine/core/result_codes.h"
#include "service/engine/core/veilpath_engine.h"

#include <iostream>
#include <utility>

namespace Veilpath {
namespace {

void WriteOperatingSystemLine() {
  std::wstring description;
  // Without an environment the description stays empty and is still offered to
  // OperatingSystemLine, which decides whether there is a line to log.
  if (const auto environment = Environment()) environment->GetBuildDescription(description);
  if (const auto line = OperatingSystemLine(description)) LogText(*line);
}

}  // namespace

BackendClient::BackendClient(VeilpathEngine& engine, std::shared_ptr<const BackendConfig> config)
    : engine_(engine), config_(std::move(config)) {
  WriteOperatingSystemLine();
}

ClientIdentityRecord BackendClient::GetIdentity() {
  const ClientIdentityRecord known = engine_.GetStatus().Identity;
  // Both ids must be present; a half-filled identity is fetched again.
  if (!known.ClientGuid.empty() && !known.HardwareId.empty()) return known;
  ClientIdentityRecord fetched;
  if (const auto environment = Environment()) environment->GetClientIdentity(fetched);
  // Kept in the engine's status so that later requests skip the fetch. Without an environment the
  // stored record is empty, and the next call tries again.
  engine_.ChangeStatus(
      [&fetched](ServiceStatus& status) {
        status.Identity = fetched;
        return true;
      },
      true);
  return fetched;
}

std::wstring BackendClient::GetBackendHost() {
  // Read anew for each request, so a changed setting takes effect with the next POST.
  std::wstring host = ReadStringSetting(SettingId::BackendDomain);
  return host.empty() ? config_->Remote.BuiltInBackendHost : host;
}

std::string BackendClient::StatusText() {
  const std::lock_guard lock(mutex_);
  return status_text_;
}

void BackendClient::ClearCachedRequest() {
  const std::lock_guard lock(mutex_);
  cached_request_.clear();
}

void BackendClient::StoreStatusText(const std::string& text) {
  // Cleaned before the lock is taken, so the mutex is held just for the move.
  std::string clean = NarrowBytes(CleanBackendText(WidenBytes(text), kMaxStatusTextLength));
  const std::lock_guard lock(mutex_);
  status_text_ = std::move(clean);
}

std::uint32_t BackendClient::Run(const wchar_t* error_text, const Request& request) {
  try {
    return request();
  } catch (const VpnException& error) {
    error.PrintException(std::wcerr);
    return ResultOf(error);
  } catch (const std::exception& error) {
    // Anything else (a text conversion, memory) ends the request the same way.
    const auto failure = Failure(kzr::win32::kGenFailure, error_text + to_wide(error.what()) + L" ");
    failure.PrintException(std::wcerr);
    return ResultOf(failure);
  }
}

std::string BackendClient::Post(const wchar_t* path, const std::string& body) {
  return HttpPost(GetBackendHost(), path, body, config_->Remote.Transport, engine_.Events().ServiceShutdownEvent());
}

void BackendClient::Parse(const std::string& answer, google::protobuf::MessageLite& message,
                          const wchar_t* error_text) {
  // Zero bytes are a valid protobuf message with every field at its default, so an empty answer
  // would parse and has to be refused first.
  if (answer.empty()) throw Failure(ResultCode::kAnswerEmpty, error_text);
  if (!backend_proto::ParseMessage(message, answer)) throw Failure(ResultCode::kAnswerNotParsable, error_text);
}

void BackendClient::FillRequestIdentity(BackendRequest request, com::quorv::vpn::layer::proto::KWidentity& identity) {
  FillIdentity(request, GetIdentity(), identity);
}

}  // namespace Veilpath
