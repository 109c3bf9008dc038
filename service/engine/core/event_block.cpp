/*
 * Creates the engine's events unsignalled and hands them out as shared pointers. The two that can
 * be replaced or closed while threads run are read and changed under the mutex; the others are
 * const pointers and need no lock.
 */
#include "service/engine/core/event_block.h"

#include "kzr/base/win32_error.h"
#include "service/engine/common/vpn_exception.h"

#include <cstdint>
#include <utility>

namespace Veilpath {
namespace {

using platform::os::Event;
using platform::os::ResetMode;

EventBlock::EventPtr CreateRequired(ResetMode mode, const wchar_t* failure_text) {
  auto event = Event::Create(mode, false);
  // The error code is read straight after the failed creation, before another call can overwrite
  // it.
  if (!event) throw VpnException(static_cast<std::int32_t>(kzr::win32::GetLastError()), failure_text);
  return event;
}

}  // namespace

// The last three events may be null, as their creation is not checked here.
EventBlock::EventBlock()
    : service_shutdown_(CreateRequired(ResetMode::kManual, L"Cannot create service shutdown event: ")),
      refresh_status_now_(CreateRequired(ResetMode::kAuto, L"Cannot create RefreshStatusNow event: ")),
      disconnect_notice_(Event::Create(ResetMode::kAuto, false)),
      connected_(Event::Create(ResetMode::kManual, false)),
      refresh_optimal_location_(Event::Create(ResetMode::kAuto, false)) {}

EventBlock::EventPtr EventBlock::ServiceShutdownEvent() const {
  const std::lock_guard lock(mutex_);
  return service_shutdown_;
}

EventBlock::EventPtr EventBlock::QuorvVpnShutdownEvent() const {
  const std::lock_guard lock(mutex_);
  return quorv_vpn_shutdown_;
}

void EventBlock::SetQuorvVpnShutdownEvent(EventPtr event) {
  const std::lock_guard lock(mutex_);
  quorv_vpn_shutdown_ = std::move(event);
}

void EventBlock::CloseServiceShutdownEvent() {
  // Declared before the lock, so it is destroyed after the unlock: if this was the last reference,
  // the event is freed outside the mutex.
  EventPtr closed;
  const std::lock_guard lock(mutex_);
  closed.swap(service_shutdown_);
}

void EventBlock::CloseQuorvVpnShutdownEvent() {
  EventPtr closed;
  const std::lock_guard lock(mutex_);
  closed.swap(quorv_vpn_shutdown_);
}

}  // namespace Veilpath
