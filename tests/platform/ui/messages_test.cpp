#include "platform/ui/messages.h"

#include "platform/os/virtual_clock.h"
#include "platform/ui/timers.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace platform::ui;

struct Recorder final : MessageTarget {
  std::intptr_t WindowProc(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) override {
    calls.push_back({message, wparam, lparam});
    return static_cast<std::intptr_t>(message) + 1;
  }
  struct Call {
    std::uint32_t message;
    std::uintptr_t wparam;
    std::intptr_t lparam;
    bool operator==(const Call&) const = default;
  };
  std::vector<Call> calls;
};

TEST(Messages, SentAtOncePostedOnTheLoopDroppedForGoneWindows) {
  Recorder window;
  const WindowHandle handle = RegisterTarget(window);
  EXPECT_EQ(SendMessage(handle, message::kApp + 1, 2, 3), message::kApp + 2);
  EXPECT_EQ(SendMessage(0, message::kApp, 0, 0), 0);
  EXPECT_TRUE(PostMessage(handle, message::kApp + 5, 7, 9));
  EXPECT_EQ(window.calls.size(), 1u);
  RunPendingMessages();
  EXPECT_EQ(window.calls.back(), (Recorder::Call{message::kApp + 5, 7, 9}));

  PostMessage(handle, message::kApp, 0, 0);
  UnregisterTarget(handle);
  Recorder later;
  const WindowHandle other = RegisterTarget(later);
  EXPECT_NE(other, handle);  // handles are never reused
  RunPendingMessages();
  EXPECT_EQ(window.calls.size(), 2u);
  EXPECT_TRUE(later.calls.empty());
  UnregisterTarget(other);
}

TEST(Messages, PointParameters) {
  const auto param = MakePointParam(-5, 1200);
  EXPECT_EQ(PointParamX(param), -5);
  EXPECT_EQ(PointParamY(param), 1200);
}

TEST(Timers, FireOnTheClock) {
  platform::os::VirtualClock clock(platform::os::VirtualClock::Mode::kManual);
  Timers timers(clock);
  Recorder window;
  const WindowHandle handle = RegisterTarget(window);
  timers.SetTimer(handle, 7, std::chrono::hours(1));
  EXPECT_FALSE(timers.FireDue());
  clock.Advance(std::chrono::hours(1));
  EXPECT_TRUE(timers.FireDue());
  EXPECT_EQ(window.calls, (std::vector<Recorder::Call>{{message::kTimer, 7, 0}}));
  EXPECT_EQ(timers.NextDue(), clock.Now() + std::chrono::hours(1));
  timers.KillTimer(handle, 7);
  clock.Advance(std::chrono::hours(2));
  EXPECT_FALSE(timers.FireDue());

  timers.SetTimer(handle, 8, std::chrono::seconds(1));
  UnregisterTarget(handle);
  clock.Advance(std::chrono::seconds(1));
  timers.FireDue();  // the window is gone: its timer stops
  EXPECT_EQ(timers.NextDue(), std::nullopt);
  EXPECT_EQ(window.calls.size(), 1u);
}

}  // namespace
