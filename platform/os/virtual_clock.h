#pragma once

#include "platform/os/clock.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

namespace platform::os {

// Virtual time for tests. Every timed wait and sleep is recorded, so a test can
// check a sequence of back-offs (20 s, 40 s, 80 s) without spending them.
class VirtualClock final : public Clock {
 public:
  enum class Mode {
    // A timed wait whose objects are not signalled moves time to its deadline
    // at once and times out; a sleep moves time forward by its duration.
    kAutoAdvance,
    // Timed waits and sleeps block until the test calls Advance past them.
    kManual,
  };

  explicit VirtualClock(Mode mode = Mode::kAutoAdvance,
                        std::chrono::system_clock::time_point wall_start = kDefaultWallStart);

  Milliseconds Now() const override;
  std::chrono::system_clock::time_point WallTime() const override;
  void SleepFor(Milliseconds duration) override;
  bool Block(Wakeup& wakeup, Milliseconds timeout) override;

  // Moves virtual time forward and releases the waits whose deadline it passes.
  void Advance(Milliseconds duration);

  // The durations of the timed waits and sleeps begun so far, in order.
  std::vector<Milliseconds> TimedWaits() const;
  void ClearTimedWaits();

  // Threads blocked right now in a timed wait or sleep of this clock.
  std::size_t BlockedThreads() const;
  // Waits, in real time and at most `real_bound`, until at least `count`
  // threads are blocked in a timed wait or sleep; false when they never were.
  bool WaitForBlockedThreads(std::size_t count, Milliseconds real_bound) const;

  // 2020-01-01 00:00:00 UTC: a fixed calendar start keeps tests repeatable.
  static constexpr std::chrono::system_clock::time_point kDefaultWallStart{std::chrono::seconds(1577836800)};

 private:
  struct BlockedWait {
    Wakeup* wakeup;
    Milliseconds deadline;
  };

  Milliseconds Record(Milliseconds timeout);
  void MoveTo(Milliseconds deadline);
  bool BlockUntilAdvanced(Wakeup& wakeup, Milliseconds deadline);

  const Mode mode_;
  const std::chrono::system_clock::time_point wall_start_;
  std::atomic<Milliseconds::rep> now_{0};
  mutable std::mutex mutex_;
  mutable std::condition_variable blocked_changed_;
  std::vector<Milliseconds> timed_waits_;
  std::vector<BlockedWait> blocked_;
};

}  // namespace platform::os
