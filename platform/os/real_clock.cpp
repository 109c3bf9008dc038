/*
 * Real time behind the clock interface. Now reads the steady clock, so deadlines built on it do
 * not move when the system time is set; WallTime does follow such changes.
 */
#include "platform/os/clock.h"
#include "platform/os/wakeup.h"

#include <thread>

namespace platform::os {

RealClock& RealClock::Instance() {
  static RealClock clock;
  return clock;
}

Milliseconds RealClock::Now() const {
  return std::chrono::duration_cast<Milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

std::chrono::system_clock::time_point RealClock::WallTime() const { return std::chrono::system_clock::now(); }

void RealClock::SleepFor(Milliseconds duration) {
  // Handled apart, so that kInfinite is not passed to sleep_for as a length.
  if (duration == kInfinite) {
    Wakeup never;
    never.WaitUntil([] { return false; });
    return;
  }
  // Zero and negative durations return at once.
  if (duration > Milliseconds(0)) std::this_thread::sleep_for(duration);
}

bool RealClock::Block(Wakeup& wakeup, Milliseconds timeout) {
  if (timeout == kInfinite) return wakeup.WaitUntil([] { return false; });
  return wakeup.WaitFor(timeout);
}

}  // namespace platform::os
