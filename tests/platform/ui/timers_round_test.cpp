// Timers that the message of an earlier timer of the same round stops or
// restarts: a popup whose slide-in tick starts its auto-close timer must not
// get that timer's message at once.
#include "platform/os/virtual_clock.h"
#include "platform/ui/timers.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace {

using namespace platform::ui;
using std::chrono::milliseconds;

struct TimerRoundWindow final : MessageTarget {
  std::intptr_t WindowProc(std::uint32_t message, std::uintptr_t wparam, std::intptr_t) override {
    if (message != message::kTimer) return 0;
    fired.push_back(wparam);
    if (on_timer) on_timer(wparam);
    return 0;
  }
  std::vector<std::uintptr_t> fired;
  std::function<void(std::uintptr_t)> on_timer;
};

TEST(TimersRound, ATimerStoppedOrRestartedByAnEarlierMessageWaitsForItsNewTime) {
  platform::os::VirtualClock clock(platform::os::VirtualClock::Mode::kManual);
  Timers timers(clock);
  TimerRoundWindow window;
  const WindowHandle handle = RegisterTarget(window);
  // Both due in the same round; the first restarts the second and stops the third.
  timers.SetTimer(handle, 1, milliseconds(10));
  timers.SetTimer(handle, 2, milliseconds(10));
  timers.SetTimer(handle, 3, milliseconds(10));
  bool restarted = false;
  window.on_timer = [&](std::uintptr_t id) {
    if (id != 1 || std::exchange(restarted, true)) return;
    timers.SetTimer(handle, 2, milliseconds(1000));
    timers.KillTimer(handle, 3);
  };
  clock.Advance(milliseconds(10));
  EXPECT_TRUE(timers.FireDue());
  EXPECT_EQ(window.fired, (std::vector<std::uintptr_t>{1}));
  clock.Advance(milliseconds(1000));
  window.fired.clear();
  timers.FireDue();
  EXPECT_EQ(window.fired, (std::vector<std::uintptr_t>{1, 2}));
  UnregisterTarget(handle);
}

}  // namespace
