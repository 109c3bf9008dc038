#pragma once

#include "platform/os/event.h"
#include "platform/os/unique_fd.h"

#include <memory>

namespace platform::os {

// A descriptor that becomes readable once an event is set, for a thread that
// polls descriptors and must also wake on a stop event. It stays readable:
// meant for events that stay set (manual reset), as stop events do.
class EventDescriptor {
 public:
  // An invalid descriptor, with the last error set, when none can be made.
  explicit EventDescriptor(const std::shared_ptr<Event>& event);
  EventDescriptor(const EventDescriptor&) = delete;
  EventDescriptor& operator=(const EventDescriptor&) = delete;

  [[nodiscard]] bool valid() const { return fd_ && fd_->valid(); }
  [[nodiscard]] int get() const { return fd_ ? fd_->get() : -1; }

 private:
  // Shared with the event's action, which may still run on the setting
  // thread while this object goes.
  std::shared_ptr<const UniqueFd> fd_;
  EventSubscription subscription_;
};

}  // namespace platform::os
