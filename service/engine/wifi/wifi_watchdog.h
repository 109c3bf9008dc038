#pragma once

#include "platform/net/wlan_source.h"
#include "platform/os/clock.h"
#include "platform/os/event.h"
#include "platform/os/thread.h"
#include "service/engine/core/wifi_watchdog_seam.h"
#include "service/engine/wifi/wifi_config.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Veilpath {

// Process-wide: an unsecured connection is reported, and not yet its end.
// Only one unsecured network is reported at a time.
bool OnUnsecuredNetwork();

// Notices joining a WiFi network without security, reports it to the engine
// once the network really reaches the internet, and reports leaving it.
//
// Each report runs on a dispatch thread of its own; a new notification
// cancels the current dispatch. A dispatch thread shares only the dispatch
// state below (the engine's callback holds the engine weakly), so it never
// touches a freed watchdog; a cancelled one ends within moments, and it ends
// too when the engine's ServiceShutdownEvent is set.
class WifiWatchdog final : public IWifiWatchdog {
 public:
  struct EngineContext {
    // Must outlive the engine's threads, as the engine's own clock does.
    std::shared_ptr<platform::os::Clock> Clock;
    std::shared_ptr<platform::os::Event> ServiceShutdownEvent;  // may be null
  };

  // Reaches the WLAN layer, opens a client and registers for ACM and MSM
  // notifications; throws VpnException with the step's text on failure.
  WifiWatchdog(WifiWatchdogCallback callback, EngineContext engine, const WifiConfig& config);
  WifiWatchdog(const WifiWatchdog&) = delete;
  WifiWatchdog& operator=(const WifiWatchdog&) = delete;
  // Stops the notifications, cancels the current dispatch and waits for the
  // dispatch threads, unless it runs on one of them (the engine's last
  // reference may be dropped in a report): then they end by themselves.
  ~WifiWatchdog() override;

  // Called by the WLAN source on its thread; null data is ignored.
  void WlanNotificationCallback(const platform::net::WlanNotification* data);

  // 0 at start, 1 after an unsecured connection was reported, 2 after its end.
  [[nodiscard]] std::int32_t LastEventKind() const { return last_event_kind_.load(); }

  // What the dispatch threads share with the watchdog.
  struct DispatchState;

 private:
  void DispatchWlanEvent(WifiWatchdogEvent record);

  std::shared_ptr<DispatchState> dispatch_;
  std::unique_ptr<platform::net::WlanSource> source_;
  std::atomic<std::int32_t> last_event_kind_{0};

  std::mutex threads_mutex_;
  std::shared_ptr<platform::os::Event> dispatch_cancel_event_;           // guarded by threads_mutex_
  std::vector<std::shared_ptr<platform::os::Thread>> dispatch_threads_;  // guarded by threads_mutex_
};

}  // namespace Veilpath
