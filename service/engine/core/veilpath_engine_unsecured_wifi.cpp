/*
 * Turns the watchdog's WiFi reports into status changes and, when the engine is idle in
 * StateReady, into a decision whether to connect. The network name is stored before the decision,
 * which reads it back. A name in the connect list connects at once; otherwise the autoconnect mode
 * chooses between asking, connecting and doing nothing.
 */
#include "service/engine/common/log_line.h"
#include "service/engine/core/environment.h"
#include "service/engine/core/ssid_list.h"
#include "service/engine/core/veilpath_engine.h"

#include <algorithm>

namespace Veilpath {
namespace {

constexpr std::int32_t kModeAsk = 1;
constexpr std::int32_t kModeConnect = 2;
constexpr std::int32_t kOptimalLocation = 0;

// Values above "connect" count as "ask".
std::int32_t EffectiveAutoconnectMode(std::int32_t mode) { return mode > kModeConnect ? kModeAsk : mode; }

// Returns true even when the flag keeps its value, so StatusChanged is raised for every report.
void StoreOnUnsecuredWifi(VeilpathEngine& engine, bool on_unsecured_wifi) {
  engine.ChangeStatus(
      [on_unsecured_wifi](ServiceStatus& status) {
        status.OnUnsecuredWifi = on_unsecured_wifi;
        return true;
      },
      true);
}

}  // namespace

void VeilpathEngine::OnWifiWatchdogEvent(const WifiWatchdogEvent& event) {
  switch (event.kind) {
    case WifiWatchdogEvent::kUnsecuredConnected: OnUnsecuredWiFiConnected(event.ssid); break;
    case WifiWatchdogEvent::kUnsecuredDisconnected: OnUnsecuredWiFiDisconnected(); break;
    default: break;
  }
}

void VeilpathEngine::OnUnsecuredWiFiConnected(const std::wstring& name) {
  LogText(L"OnUnsecuredWiFiConnected: Connected first unsecured Wifi.");
  StoreOnUnsecuredWifi(*this, true);
  SetLastUnsecuredSsid(name);
  if (State() == VpnState::StateReady) AutoConnectDecision();
  if (const auto environment = Environment()) environment->NotifyUnsecuredWiFi();
}

void VeilpathEngine::OnUnsecuredWiFiDisconnected() {
  LogText(L"OnUnsecuredWiFiDisconnected: disconnected last active unsecured Wifi.");
  StoreOnUnsecuredWifi(*this, false);
}

void VeilpathEngine::AutoConnectDecision() {
  events_.RefreshOptimalLocationEvent()->Set();
  const auto ssid = LastUnsecuredSsid();
  // Comes before the mode and the callback check, so a listed network connects whatever they say.
  if (IsSsidInConnectList(ssid)) {
    if (connection_) connection_->BeginConnectToServer(kOptimalLocation);
    return;
  }
  // A stored mode of 5, for example, becomes 1 and asks.
  const auto mode = EffectiveAutoconnectMode(ReadIntSetting(SettingId::AutoconnectMode));
  if (!CallbacksInstalled()) return;
  if (mode == kModeAsk) {
    RaiseToaster(ToasterKind::ToasterAskForAutoConnect, ssid);
  } else if (mode == kModeConnect) {
    const auto preferred = ReadIntSetting(SettingId::PreferredServer);
    const auto servers = GetStatus().Servers;
    const bool listed = std::any_of(servers.begin(), servers.end(),
                                    [preferred](const ServerEntry& entry) { return entry.Id == preferred; });
    if (!connection_) return;
    connection_->SetAutoConnectMark(1);
    // With preferred server 7 and a list holding only 3 and 5, this connects to kOptimalLocation.
    connection_->BeginConnectToServer(listed ? preferred : kOptimalLocation);
  }
  // Mode 0 (never) and negative modes: nothing.
}

}  // namespace Veilpath
