#pragma once

#include "generated/quorvvpnlayer.pb.h"
#include "service/engine/backend/backend_config.h"
#include "service/engine/backend/identity.h"
#include "service/engine/core/backend_client_seam.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace Veilpath {

class VeilpathEngine;

// The engine's one caller of the product back end: secure POSTs of the
// back-end messages to four paths, answers applied to the engine, one result
// code per request (never an exception).
//
// Texts from the back end are checked where they enter: host names by
// RFC 1123 (a server with another host is left out), the DNS address as an
// IP literal, names and status texts without control characters and bounded.
// The credentials go to the connection object only; they are never logged.
class BackendClient final : public IBackendClient {
 public:
  // Writes the operating-system line to the log.
  BackendClient(VeilpathEngine& engine, std::shared_ptr<const BackendConfig> config);

  ClientIdentityRecord GetIdentity() override;
  std::uint32_t getInitializationInfo() override;
  std::uint32_t getSettings() override;
  std::uint32_t getConfig() override;
  std::uint32_t getStatus(StatusRequestKind kind) override;
  std::wstring GetBackendHost() override;
  std::string StatusText() override;
  void ClearCachedRequest() override;

  // What each request does with the answer's bytes once they arrived, with
  // the same result codes: the requests above are these after their POST.
  // Tests and fuzzing feed answers through them without a network.
  std::uint32_t HandleInitializationAnswer(const std::string& answer);
  std::uint32_t HandleSettingsAnswer(const std::string& answer);
  std::uint32_t HandleConfigAnswer(const std::string& answer);
  std::uint32_t HandleStatusAnswer(StatusRequestKind kind, const std::string& answer);

 private:
  using Request = std::function<std::uint32_t()>;

  // Runs a request; a VpnException becomes its code (written to the
  // standard error stream).
  static std::uint32_t Run(const wchar_t* error_text, const Request& request);
  // The serialized identity-bearing body; the whole answer. The exchange
  // ends at once when the engine's ServiceShutdownEvent is set.
  std::string Post(const wchar_t* path, const std::string& body);
  // An empty answer fails with 900002, one that does not parse with 900001.
  static void Parse(const std::string& answer, google::protobuf::MessageLite& message, const wchar_t* error_text);

  std::uint32_t ApplyInitializationAnswer(const std::string& answer);
  std::uint32_t ApplySettingsAnswer(const std::string& answer);
  std::uint32_t ApplyConfigAnswer(const std::string& answer);
  std::uint32_t ApplyStatusAnswer(StatusRequestKind kind, const std::string& answer);
  void ClearStatusText();
  void FillRequestIdentity(BackendRequest request, com::quorv::vpn::layer::proto::KWidentity& identity);

  std::string InitializationBody();
  // The two refusals any answer may carry (location, identification), with
  // their errors; nullopt for any other result.
  std::optional<std::uint32_t> Refusal(com::quorv::vpn::layer::proto::ResultCode result, bool set_location_error);
  std::uint32_t ApplyStatus(const com::quorv::vpn::layer::proto::VPNstatus& status);
  std::uint32_t ApplySettings(const com::quorv::vpn::layer::proto::VPNsettings& settings, bool read_dns_address);
  std::uint32_t WriteConfigFiles(const com::quorv::vpn::layer::proto::VPNsettings& settings);
  void StoreStatusText(const std::string& text);
  void StoreCredentials(const com::quorv::vpn::layer::proto::VPNconfig& answer);
  void SelectCurrentServer(std::int64_t server_id);

  VeilpathEngine& engine_;
  const std::shared_ptr<const BackendConfig> config_;

  // Requests run on the refresh, connection and RPC threads at once.
  std::mutex mutex_;
  std::string status_text_;     // guarded by mutex_
  std::string cached_request_;  // guarded by mutex_
};

}  // namespace Veilpath
