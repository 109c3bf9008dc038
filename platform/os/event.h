#pragma once

#include "platform/os/waitable.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace platform::os {

enum class ResetMode {
  kManual,  // stays set until Reset; releases every waiter
  kAuto,    // the one wait it satisfies resets it
};

class Event;

// Keeps an action attached to an event; detaches it when destroyed.
class EventSubscription {
 public:
  EventSubscription() = default;
  EventSubscription(std::weak_ptr<Event> event, std::uint64_t id) : event_(std::move(event)), id_(id) {}
  EventSubscription(EventSubscription&& other) noexcept = default;
  EventSubscription& operator=(EventSubscription&& other) noexcept;
  EventSubscription(const EventSubscription&) = delete;
  EventSubscription& operator=(const EventSubscription&) = delete;
  ~EventSubscription();

  void Reset();

 private:
  std::weak_ptr<Event> event_;
  std::uint64_t id_ = 0;
};

class Event final : public Waitable, public std::enable_shared_from_this<Event> {
  struct Key {};

 public:
  static std::shared_ptr<Event> Create(ResetMode mode, bool initially_set);
  Event(Key, ResetMode mode, bool initially_set);

  // Releases every thread waiting right now (an auto-reset event: the first
  // of them), even when Reset follows at once.
  void Set();
  void Reset();
  ResetMode mode() const { return mode_; }

  // Runs `action` when the event is set now and after each later Set, on the
  // thread that sets it, outside the event's lock.
  [[nodiscard]] EventSubscription OnSet(std::function<void()> action);

 private:
  friend class EventSubscription;
  struct Subscriber {
    std::uint64_t id;
    std::shared_ptr<const std::function<void()>> action;
  };

  bool IsSignalledLocked() const override { return set_; }
  void AcquireLocked() override;
  void Unsubscribe(std::uint64_t id);

  const ResetMode mode_;
  bool set_;                             // guarded by the state lock
  std::vector<Subscriber> subscribers_;  // guarded by the state lock
  std::uint64_t next_subscriber_id_ = 1;
};

}  // namespace platform::os
