#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace platform::os {

// The one-shot signal a waiting thread sleeps on. The object it waits for
// notifies it when the wait is satisfied; a clock pokes it when time moved so
// that the waiter can look at its deadline again.
class Wakeup {
 public:
  // The wait is satisfied; the sleeper returns true.
  void Notify();
  // Wakes the sleeper without satisfying it; it checks its stop condition.
  void Poke();
  bool Notified() const;

  // Sleeps until notified (true) or until `give_up` holds (false). `give_up`
  // is checked under this object's lock, so it must not take locks that are
  // held while Poke is called.
  bool WaitUntil(const std::function<bool()>& give_up);
  // Sleeps until notified (true) or `timeout` of real time passed (false).
  bool WaitFor(std::chrono::milliseconds timeout);

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool notified_ = false;
};

}  // namespace platform::os
