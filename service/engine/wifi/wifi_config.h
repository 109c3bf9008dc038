#pragma once

#include "platform/http/request.h"
#include "platform/net/wlan_source.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Veilpath {

// Where the connectivity probe goes: a plain-HTTP server that answers
// "/files/vpn_ssid.txt" with a body starting with "SSID". Values of the
// deployment; tests point them at a loopback server.
struct ProbeSettings {
  std::wstring Host = L"www.quorv.com";
  std::uint16_t Port = 80;
  // A probe is never longer than this, whatever the peer does.
  platform::http::Timeouts Timeouts{.resolve = std::chrono::seconds(10),
                                    .connect = std::chrono::seconds(10),
                                    .send = std::chrono::seconds(10),
                                    .receive = std::chrono::seconds(10),
                                    .total = std::chrono::seconds(20)};
};

// Everything the WiFi watchdog is configured with.
struct WifiConfig {
  ProbeSettings Probe;
  // Where WLAN notifications come from: NetworkManager on the system bus
  // unless a test hands in another source. An empty factory or a null source
  // means the WLAN functions are missing.
  std::function<std::unique_ptr<platform::net::WlanSource>()> CreateSource = SystemWlanSource;

  static std::unique_ptr<platform::net::WlanSource> SystemWlanSource();
};

}  // namespace Veilpath
