/*
 * Keeps a time that moves only when told to. A timed wait or sleep is recorded with its deadline;
 * then it either moves the time there itself or, in manual mode, enters `blocked_` and sleeps
 * until Advance passes the deadline and pokes it. The mutex guards the two lists, while the time
 * is atomic so that sleepers can read it without that lock.
 */
#include "platform/os/virtual_clock.h"

#include "platform/os/wakeup.h"

#include <algorithm>
#include <limits>

namespace platform::os {
namespace {

Milliseconds SaturatingAdd(Milliseconds start, Milliseconds duration) {
  const auto limit = std::numeric_limits<Milliseconds::rep>::max() - 1;
  // Comparing with the room left avoids an overflow in the sum; time starts at 0 and never goes
  // back, so the subtraction cannot overflow either.
  if (duration.count() > limit - start.count()) return Milliseconds(limit);
  return start + duration;
}

}  // namespace

VirtualClock::VirtualClock(Mode mode, std::chrono::system_clock::time_point wall_start)
    : mode_(mode), wall_start_(wall_start) {}

Milliseconds VirtualClock::Now() const { return Milliseconds(now_.load()); }

std::chrono::system_clock::time_point VirtualClock::WallTime() const {
  return wall_start_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(Now());
}

Milliseconds VirtualClock::Record(Milliseconds timeout) {
  const std::lock_guard lock(mutex_);
  timed_waits_.push_back(timeout);
  return SaturatingAdd(Now(), timeout);
}

void VirtualClock::SleepFor(Milliseconds duration) {
  if (duration <= Milliseconds(0)) return;
  Wakeup never;
  // An endless sleep is neither recorded nor counted as blocked, and Advance does not end it.
  if (duration == kInfinite) {
    never.WaitUntil([] { return false; });
    return;
  }
  const auto deadline = Record(duration);
  if (mode_ == Mode::kManual) {
    BlockUntilAdvanced(never, deadline);
    return;
  }
  MoveTo(deadline);
}

void VirtualClock::MoveTo(Milliseconds deadline) {
  // Several threads may jump at once: time only ever moves forward.
  auto now = now_.load();
  while (now < deadline.count() && !now_.compare_exchange_weak(now, deadline.count())) {
  }
}

bool VirtualClock::Block(Wakeup& wakeup, Milliseconds timeout) {
  if (timeout == kInfinite) return wakeup.WaitUntil([] { return false; });
  const auto deadline = Record(std::max(timeout, Milliseconds(0)));
  if (mode_ == Mode::kManual) return BlockUntilAdvanced(wakeup, deadline);
  // A wait that is already satisfied costs no virtual time.
  if (wakeup.Notified()) return true;
  MoveTo(deadline);
  return false;
}

bool VirtualClock::BlockUntilAdvanced(Wakeup& wakeup, Milliseconds deadline) {
  {
    const std::lock_guard lock(mutex_);
    // Advance may run between Record and this point and miss the entry; WaitUntil checks the
    // deadline before it first sleeps, so that wait still ends.
    blocked_.push_back({&wakeup, deadline});
  }
  blocked_changed_.notify_all();
  // The deadline check reads only the atomic time: Advance pokes while it
  // holds the clock's lock.
  const bool woken = wakeup.WaitUntil([this, deadline] { return now_.load() >= deadline.count(); });
  {
    const std::lock_guard lock(mutex_);
    // The entry points at the caller's Wakeup, so it has to go before this returns: Advance could
    // otherwise poke an object that no longer exists.
    std::erase_if(blocked_, [&wakeup](const BlockedWait& wait) { return wait.wakeup == &wakeup; });
  }
  blocked_changed_.notify_all();
  return woken;
}

void VirtualClock::Advance(Milliseconds duration) {
  const std::lock_guard lock(mutex_);
  auto old = now_.load();
  // MoveTo changes the time without the lock, so the step is retried from the value just seen; a
  // negative duration counts as 0.
  while (
      !now_.compare_exchange_weak(old, SaturatingAdd(Milliseconds(old), std::max(duration, Milliseconds(0))).count())) {
  }
  const auto now = Now();
  for (const auto& wait : blocked_) {
    if (wait.deadline <= now) wait.wakeup->Poke();
  }
}

std::vector<Milliseconds> VirtualClock::TimedWaits() const {
  const std::lock_guard lock(mutex_);
  return timed_waits_;
}

void VirtualClock::ClearTimedWaits() {
  const std::lock_guard lock(mutex_);
  timed_waits_.clear();
}

std::size_t VirtualClock::BlockedThreads() const {
  const std::lock_guard lock(mutex_);
  return blocked_.size();
}

bool VirtualClock::WaitForBlockedThreads(std::size_t count, Milliseconds real_bound) const {
  std::unique_lock lock(mutex_);
  return blocked_changed_.wait_for(lock, real_bound, [this, count] { return blocked_.size() >= count; });
}

}  // namespace platform::os
