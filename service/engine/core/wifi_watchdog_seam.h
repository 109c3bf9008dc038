#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace Veilpath {

// What the WiFi watchdog reports.
struct WifiWatchdogEvent {
  enum Kind : std::int32_t {
    kUnsecuredConnected = 1,     // the first unsecured network reaches the internet
    kUnsecuredDisconnected = 2,  // the last unsecured network was left
  };
  std::int32_t kind = 0;
  std::int64_t time = 0;     // time_t of the notification (connected only)
  std::int32_t secured = 0;  // always 0 here
  std::wstring ssid{};
};

// The engine's handler, given to the watchdog at its construction. It holds
// the engine weakly: a report that comes after the engine is gone is dropped.
// The call may be the last owner of the engine, so it can end up destroying
// the watchdog from the watchdog's own dispatch thread.
using WifiWatchdogCallback = std::function<void(const WifiWatchdogEvent& event)>;

// The WiFi watchdog. The engine only owns it: destruction stops its WLAN
// notifications and closes its WLAN handle. Construction throws VpnException
// when WLAN is unavailable; the engine then runs without it.
class IWifiWatchdog {
 public:
  virtual ~IWifiWatchdog() = default;
};

}  // namespace Veilpath
