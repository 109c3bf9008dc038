#pragma once

#include "service/engine/connection/openvpn_output.h"

#include <string>
#include <string_view>

namespace Veilpath {

class OpenVpnStackProvider;

// What OpenVPN's lines do to the connection object and the engine.
class ConnectionOutputActions final : public OpenVpnOutputActions {
 public:
  explicit ConnectionOutputActions(OpenVpnStackProvider& connection) : connection_(connection) {}

  void LogOpenVpnLine(std::wstring_view line) override;
  void RecordFailure(std::uint32_t code, bool now) override;
  [[nodiscard]] bool ReconnectPending() const override;
  void SetReconnectPending(bool pending) override;
  void OnNoTapAdapter() override;
  void SetConnectedAddress(const std::wstring& address) override;
  void SetRetryWithDynamicMethod() override;
  void StopConnection() override;
  void OnTunnelUp() override;
  void OnReconnecting() override;

 private:
  OpenVpnStackProvider& connection_;
};

// Once a line stopped the connection, the rest of the output is only logged.
class LogOnlyOutputActions final : public OpenVpnOutputActions {
 public:
  void LogOpenVpnLine(std::wstring_view line) override;
  void RecordFailure(std::uint32_t /*code*/, bool /*now*/) override {}
  [[nodiscard]] bool ReconnectPending() const override { return false; }
  void SetReconnectPending(bool /*pending*/) override {}
  void OnNoTapAdapter() override {}
  void SetConnectedAddress(const std::wstring& /*address*/) override {}
  void SetRetryWithDynamicMethod() override {}
  void StopConnection() override {}
  void OnTunnelUp() override {}
  void OnReconnecting() override {}
};

}  // namespace Veilpath
