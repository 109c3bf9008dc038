#pragma once

#include "platform/os/event.h"

#include <memory>
#include <mutex>

namespace Veilpath {

// The engine's six events. Events 2-5 live as long as the engine. The
// service shutdown event is closed by Shutdown and the OpenVPN shutdown
// event is replaced per connection, so both are read as shared copies under
// a lock: a thread holding a copy keeps a usable event even after the engine
// closed its own reference.
class EventBlock {
 public:
  using EventPtr = std::shared_ptr<platform::os::Event>;

  // Creates events 0, 2, 3, 4 and 5 unsignalled; event 1 stays null. Throws
  // VpnException when event 0 or 2 cannot be created.
  EventBlock();

  // 0: set by Shutdown; every engine thread ends on it. Null after Shutdown.
  [[nodiscard]] EventPtr ServiceShutdownEvent() const;
  // 1: the named event OpenVPN exits on; made by the OpenVPN runner per
  // connection, null between connections.
  [[nodiscard]] EventPtr QuorvVpnShutdownEvent() const;
  void SetQuorvVpnShutdownEvent(EventPtr event);
  // Close (drop the engine's reference to) events 0 and 1.
  void CloseServiceShutdownEvent();
  void CloseQuorvVpnShutdownEvent();

  // 2: a refresh pass now (auto reset).
  [[nodiscard]] const EventPtr& RefreshStatusNow() const { return refresh_status_now_; }
  // 3: set by every disconnect request (auto reset); no engine thread waits on it.
  [[nodiscard]] const EventPtr& DisconnectNoticeEvent() const { return disconnect_notice_; }
  // 4: the tunnel came up or the connection ended (manual reset).
  [[nodiscard]] const EventPtr& ConnectedEvent() const { return connected_; }
  // 5: resolve the optimal location again (auto reset).
  [[nodiscard]] const EventPtr& RefreshOptimalLocationEvent() const { return refresh_optimal_location_; }

 private:
  mutable std::mutex mutex_;
  EventPtr service_shutdown_;    // guarded by mutex_
  EventPtr quorv_vpn_shutdown_;  // guarded by mutex_
  const EventPtr refresh_status_now_;
  const EventPtr disconnect_notice_;
  const EventPtr connected_;
  const EventPtr refresh_optimal_location_;
};

}  // namespace Veilpath
