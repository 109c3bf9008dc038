/*
 * Provides a test double for OpenVpnOutputActions that turns the calls made while handling openvpn
 * output into short strings, which a test takes and compares as a list. Two public flags steer it:
 * one is the answer to ReconnectPending, the other makes OnTunnelUp throw.
 */
#pragma once

#include "service/engine/common/text_conversion.h"
#include "service/engine/common/vpn_exception.h"
#include "service/engine/connection/openvpn_output.h"

#include <string>
#include <utility>
#include <vector>

namespace Veilpath::testing {

// Writes down every action, in order.
class RecordingActions final : public OpenVpnOutputActions {
 public:
  void LogOpenVpnLine(std::wstring_view line) override { Add("log " + to_narrow(line)); }
  void RecordFailure(std::uint32_t code, bool now) override {
    Add("failure " + std::to_string(code) + (now ? " now" : ""));
  }
  // A query and no action, so it leaves no entry; SetReconnectPending records its argument but
  // does not change this answer.
  [[nodiscard]] bool ReconnectPending() const override { return reconnect_pending; }
  void SetReconnectPending(bool pending) override { Add(std::string("reconnect pending ") + (pending ? "1" : "0")); }
  void OnNoTapAdapter() override { Add("no adapter"); }
  void SetConnectedAddress(const std::wstring& address) override { Add("address " + to_narrow(address)); }
  void SetRetryWithDynamicMethod() override { Add("retry dynamic"); }
  void StopConnection() override { Add("stop"); }
  void OnTunnelUp() override {
    Add("tunnel up");
    // The entry is added before the throw, so the attempt still shows in the journal.
    if (fail_tunnel_up) throw VpnException(900019, L"DNS was NOT set correctly: ");
  }
  void OnReconnecting() override { Add("reconnecting"); }

  std::vector<std::string> Take() { return std::exchange(actions_, {}); }

  bool reconnect_pending = false;
  bool fail_tunnel_up = false;

 private:
  void Add(std::string action) { actions_.push_back(std::move(action)); }
  std::vector<std::string> actions_;
};

}  // namespace Veilpath::testing
