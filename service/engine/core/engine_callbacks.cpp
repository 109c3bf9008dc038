/*
 * Stores the host's callbacks and raises them from engine threads, each raise calling a copy of
 * its slot with the mutex released.
 */
#include "service/engine/core/engine_callbacks.h"

#include <utility>

namespace Veilpath {

void CallbackSlots::Install(EngineCallbacks callbacks) {
  // Outlives the lock, so whatever the old callbacks captured is destroyed after the unlock.
  EngineCallbacks previous;
  const std::lock_guard lock(mutex_);
  previous = std::exchange(callbacks_, std::move(callbacks));
}

void CallbackSlots::ClearStateChanged() {
  const std::lock_guard lock(mutex_);
  // A raise that copied the slot before this can still call the old callback afterwards.
  callbacks_.StateChanged = nullptr;
}

void CallbackSlots::RaiseServerListChanged() const {
  // The copy lives through the call, so a callback may itself call Install without deadlock or
  // destroying the function being run.
  if (const auto slot = Copy(callbacks_.ServerListChanged)) slot();
}

void CallbackSlots::RaiseServerPinged(const ServerEntry& server) const {
  if (const auto slot = Copy(callbacks_.ServerPinged)) slot(server);
}

void CallbackSlots::RaiseStatusChanged(const ServiceStatus& status) const {
  if (const auto slot = Copy(callbacks_.StatusChanged)) slot(status);
}

void CallbackSlots::RaiseErrorChanged(bool on_refresh_thread, VpnError error) const {
  if (const auto slot = Copy(callbacks_.ErrorChanged)) slot(on_refresh_thread, error);
}

void CallbackSlots::RaiseStateChanged(VpnState state) const {
  if (const auto slot = Copy(callbacks_.StateChanged)) slot(state);
}

void CallbackSlots::RaiseToasterRequested(ToasterKind kind, const std::wstring& text) const {
  if (const auto slot = Copy(callbacks_.ToasterRequested)) slot(kind, text);
}

}  // namespace Veilpath
