#pragma once

#include <chrono>

namespace platform::os {

class Wakeup;

using Milliseconds = std::chrono::milliseconds;

// A wait that never times out.
inline constexpr Milliseconds kInfinite = Milliseconds::max();

// The time source of every timed wait and sleep. Services get the real clock;
// tests hand in a VirtualClock so that hour-long waits take no real time.
class Clock {
 public:
  virtual ~Clock() = default;

  // Steady time since an arbitrary origin.
  virtual Milliseconds Now() const = 0;
  // Calendar time.
  virtual std::chrono::system_clock::time_point WallTime() const = 0;
  virtual void SleepFor(Milliseconds duration) = 0;

  // Blocks until `wakeup` is notified (true) or `timeout` has passed on this
  // clock (false). kInfinite waits for the notification alone.
  virtual bool Block(Wakeup& wakeup, Milliseconds timeout) = 0;
};

// The operating system's clocks.
class RealClock final : public Clock {
 public:
  // The process's real clock, for callers that are not handed one.
  static RealClock& Instance();

  Milliseconds Now() const override;
  std::chrono::system_clock::time_point WallTime() const override;
  void SleepFor(Milliseconds duration) override;
  bool Block(Wakeup& wakeup, Milliseconds timeout) override;
};

}  // namespace platform::os
