/*
 * Exercises window messages and timers through targets that record what reaches them. A sent
 * message runs at once and returns the procedure's result, while a posted one waits in the queue
 * until the loop runs and is dropped if its window is gone by then. Payloads travel as a pointer
 * in wParam and are freed in both cases. Timers use a clock moved by hand, and FireDue delivers
 * those whose time has come. Tests unregister their targets, since the registration refers to
 * local objects.
 */
#include "platform/ui/messages.h"

#include "platform/os/virtual_clock.h"
#include "platform/ui/timers.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace platform::ui;

// Returns the message number plus one, so a result from SendMessage shows that the procedure ran:
// kApp + 1 gives kApp + 2.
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
  // Registered while the message for the old window is still queued; if the handle were used
  // again, the message would land here.
  const WindowHandle other = RegisterTarget(later);
  EXPECT_NE(other, handle);  // handles are never reused
  RunPendingMessages();
  EXPECT_EQ(window.calls.size(), 2u);
  EXPECT_TRUE(later.calls.empty());
  UnregisterTarget(other);
}

// Counts its live copies, so a test sees every payload freed.
struct CountedPayload {
  // Keeps a reference to the counter, so the counter must outlive every payload, including those
  // still queued.
  CountedPayload(int& live_count, int payload_value) : live(live_count), value(payload_value) { ++live; }
  ~CountedPayload() { --live; }
  CountedPayload(const CountedPayload&) = delete;
  CountedPayload& operator=(const CountedPayload&) = delete;
  int& live;
  int value;
};

TEST(Messages, PayloadSeenByTheProcedureAndFreedWhetherRunOrDropped) {
  int live = 0;
  int seen = 0;
  struct Reader final : MessageTarget {
    int& seen;
    explicit Reader(int& seen_value) : seen(seen_value) {}
    std::intptr_t WindowProc(std::uint32_t, std::uintptr_t wparam, std::intptr_t) override {
      // Only reads the payload. Deleting it here would free it twice, since it is released after
      // the procedure returns.
      seen = reinterpret_cast<const CountedPayload*>(wparam)->value;
      return 0;
    }
  } reader(seen);
  const WindowHandle handle = RegisterTarget(reader);
  PostMessage(handle, message::kApp, MakeMessagePayload(std::make_unique<CountedPayload>(live, 42)), 0);
  EXPECT_EQ(live, 1);
  RunPendingMessages();
  EXPECT_EQ(seen, 42);
  EXPECT_EQ(live, 0);

  // To a window gone by the time the message runs, and to no window at all.
  PostMessage(handle, message::kApp, MakeMessagePayload(std::make_unique<CountedPayload>(live, 1)), 0);
  PostMessage(0, message::kApp, MakeMessagePayload(std::make_unique<CountedPayload>(live, 2)), 0);
  // Comes after the posts, so the first message is already queued when its window goes.
  UnregisterTarget(handle);
  RunPendingMessages();
  // Still 42, not 1 or 2: neither dropped payload reached the procedure.
  EXPECT_EQ(seen, 42);
  EXPECT_EQ(live, 0);
}

TEST(Messages, QuitComesAfterWhatWasPostedBeforeIt) {
  Recorder window;
  const WindowHandle handle = RegisterTarget(window);
  PostMessage(handle, message::kApp, 1, 0);
  PostQuitMessage(3);
  // PumpMessage returns false when it takes the quit message, which ends the loop after the
  // earlier message has run.
  while (PumpMessage()) {
  }
  EXPECT_EQ(QuitExitCode(), 3);
  ASSERT_EQ(window.calls.size(), 1u);
  EXPECT_EQ(window.calls[0].wparam, 1u);
  // Once taken, the quit message does not end the next loop.
  PostMessage(handle, message::kApp, 2, 0);
  EXPECT_TRUE(PumpMessage());
  EXPECT_EQ(window.calls.size(), 2u);
  UnregisterTarget(handle);
}

TEST(Messages, PointParameters) {
  // A negative x must keep its sign and leave y untouched, as happens on a screen left of the main
  // one.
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
  // Timers repeat: fired at one hour, this one is due again at two.
  EXPECT_EQ(timers.NextDue(), clock.Now() + std::chrono::hours(1));
  timers.KillTimer(handle, 7);
  clock.Advance(std::chrono::hours(2));
  EXPECT_FALSE(timers.FireDue());

  timers.SetTimer(handle, 8, std::chrono::seconds(1));
  UnregisterTarget(handle);
  clock.Advance(std::chrono::seconds(1));
  timers.FireDue();  // the window is gone: its timer stops
  // Timer 7 was stopped and timer 8 went with its window, so nothing is left to wait for.
  EXPECT_EQ(timers.NextDue(), std::nullopt);
  EXPECT_EQ(window.calls.size(), 1u);
}

}  // namespace
