#include "platform/os/wakeup.h"

#include <algorithm>

namespace platform::os {

void Wakeup::Notify() {
  {
    const std::lock_guard lock(mutex_);
    notified_ = true;
  }
  changed_.notify_all();
}

void Wakeup::Poke() {
  // Taking the lock orders the poke after a sleeper that is between its
  // check and its sleep.
  { const std::lock_guard lock(mutex_); }
  changed_.notify_all();
}

bool Wakeup::Notified() const {
  const std::lock_guard lock(mutex_);
  return notified_;
}

bool Wakeup::WaitUntil(const std::function<bool()>& give_up) {
  std::unique_lock lock(mutex_);
  while (!notified_) {
    if (give_up()) return false;
    changed_.wait(lock);
  }
  return true;
}

bool Wakeup::WaitFor(std::chrono::milliseconds timeout) {
  // Waits in slices of at most a day: a far deadline would overflow the
  // steady clock's arithmetic.
  constexpr std::chrono::milliseconds kSlice = std::chrono::hours(24);
  std::unique_lock lock(mutex_);
  auto remaining = std::max(timeout, std::chrono::milliseconds(0));
  while (!notified_) {
    if (remaining <= std::chrono::milliseconds(0)) return false;
    const auto slice = std::min(remaining, kSlice);
    const auto start = std::chrono::steady_clock::now();
    changed_.wait_for(lock, slice, [this] { return notified_; });
    remaining -= std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  }
  return true;
}

}  // namespace platform::os
