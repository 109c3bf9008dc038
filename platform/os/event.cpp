/*
 * Implements an event that threads wait on and that runs subscribed actions when it is set. Set
 * marks the event and releases waiters under the state lock, then runs the actions after
 * unlocking, so an action may call back into the event. A subscription holds the event weakly and
 * detaches its action by id.
 */
#include "platform/os/event.h"

namespace platform::os {

std::shared_ptr<Event> Event::Create(ResetMode mode, bool initially_set) {
  return std::make_shared<Event>(Key{}, mode, initially_set);
}

Event::Event(Key, ResetMode mode, bool initially_set) : mode_(mode), set_(initially_set) {}

void Event::Set() {
  std::vector<std::shared_ptr<const std::function<void()>>> actions;
  {
    const auto lock = LockState();
    set_ = true;
    ReleaseWaitersLocked();
    // Copying the shared pointers keeps an action alive if it is unsubscribed meanwhile; it may
    // still run once after that.
    for (const auto& subscriber : subscribers_) actions.push_back(subscriber.action);
  }
  for (const auto& action : actions) (*action)();
}

void Event::Reset() {
  const auto lock = LockState();
  set_ = false;
}

void Event::AcquireLocked() {
  if (mode_ == ResetMode::kAuto) set_ = false;
}

EventSubscription Event::OnSet(std::function<void()> action) {
  auto shared_action = std::make_shared<const std::function<void()>>(std::move(action));
  std::uint64_t id = 0;
  bool set_now = false;
  {
    const auto lock = LockState();
    id = next_subscriber_id_++;
    subscribers_.push_back({id, shared_action});
    // Read under the same lock that adds the subscriber, so a concurrent Set cannot slip between
    // the two unnoticed.
    set_now = set_;
  }
  if (set_now) (*shared_action)();
  return EventSubscription(weak_from_this(), id);
}

void Event::Unsubscribe(std::uint64_t id) {
  const auto lock = LockState();
  std::erase_if(subscribers_, [id](const Subscriber& subscriber) { return subscriber.id == id; });
}

EventSubscription& EventSubscription::operator=(EventSubscription&& other) noexcept {
  if (this != &other) {
    Reset();
    event_ = std::move(other.event_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

EventSubscription::~EventSubscription() { Reset(); }

void EventSubscription::Reset() {
  if (const auto event = event_.lock()) event->Unsubscribe(id_);
  event_.reset();
  id_ = 0;
}

}  // namespace platform::os
