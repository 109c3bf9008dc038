#pragma once

#include "service/engine/core/server_entry.h"
#include "service/engine/core/service_status.h"
#include "service/engine/core/vpn_state.h"

#include <functional>
#include <mutex>
#include <string>

namespace Veilpath {

// How the engine reports to its host. An empty slot is skipped. Callbacks
// run on the engine thread that caused the change, never while the engine
// holds StatusMutex.
struct EngineCallbacks {
  std::function<void()> ServerListChanged;
  std::function<void(const ServerEntry& server)> ServerPinged;
  std::function<void(const ServiceStatus& status)> StatusChanged;
  std::function<void(bool on_refresh_thread, VpnError error)> ErrorChanged;
  std::function<void(VpnState state)> StateChanged;
  std::function<void(ToasterKind kind, const std::wstring& text)> ToasterRequested;
};

// The six slots. The host fills them while engine threads already run, so a
// raise takes a copy of its slot under a lock of its own and calls it
// outside that lock.
class CallbackSlots {
 public:
  void Install(EngineCallbacks callbacks);
  void ClearStateChanged();

  void RaiseServerListChanged() const;
  void RaiseServerPinged(const ServerEntry& server) const;
  void RaiseStatusChanged(const ServiceStatus& status) const;
  void RaiseErrorChanged(bool on_refresh_thread, VpnError error) const;
  void RaiseStateChanged(VpnState state) const;
  void RaiseToasterRequested(ToasterKind kind, const std::wstring& text) const;

 private:
  template <typename Slot>
  [[nodiscard]] Slot Copy(const Slot& slot) const {
    const std::lock_guard lock(mutex_);
    return slot;
  }

  mutable std::mutex mutex_;
  EngineCallbacks callbacks_;  // guarded by mutex_
};

}  // namespace Veilpath
