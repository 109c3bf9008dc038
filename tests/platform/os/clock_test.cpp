/*
 * Pins down the clocks that timed waits run on. A VirtualClock in its default mode moves its time
 * to the deadline of a wait that times out and records the timeout, so long backoffs finish at
 * once. In manual mode time moves through Advance, and waiting threads stay blocked until their
 * deadline is reached. RealClock is held to real elapsed time.
 */
#include "platform/os/event.h"
#include "platform/os/virtual_clock.h"
#include "platform/os/wait.h"

#include <gtest/gtest.h>

#include <thread>

namespace platform::os {
namespace {

using std::chrono::seconds;

TEST(VirtualClock, AutoAdvanceJumpsToEachDeadlineAndRecordsTheSequence) {
  VirtualClock clock;
  const auto never = Event::Create(ResetMode::kManual, false);
  for (const auto backoff : {seconds(20), seconds(40), seconds(80)}) {
    EXPECT_TRUE(WaitOne(never, backoff, clock).timed_out());
  }
  clock.SleepFor(seconds(5));
  EXPECT_EQ(clock.TimedWaits(), (std::vector<Milliseconds>{seconds(20), seconds(40), seconds(80), seconds(5)}));
  // 20 + 40 + 80 + 5 seconds; the wall time moves by the same amount from its fixed start.
  EXPECT_EQ(clock.Now(), seconds(145));
  EXPECT_EQ(clock.WallTime(), VirtualClock::kDefaultWallStart + seconds(145));
}

TEST(VirtualClock, PollsAndSignalledWaitsTakeNoTime) {
  VirtualClock clock;
  const auto set = Event::Create(ResetMode::kManual, true);
  const auto unset = Event::Create(ResetMode::kManual, false);
  EXPECT_TRUE(WaitOne(set, seconds(30), clock).signalled());
  EXPECT_TRUE(WaitOne(unset, Milliseconds(0), clock).timed_out());
  EXPECT_EQ(clock.Now(), Milliseconds(0));
}

TEST(VirtualClock, ManualModeHoldsTimedWaitsUntilAdvancedPastTheirDeadline) {
  VirtualClock clock(VirtualClock::Mode::kManual);
  const auto never = Event::Create(ResetMode::kManual, false);
  WaitResult result;
  std::thread waiter([&] { result = WaitOne(never, seconds(40), clock); });
  std::thread sleeper([&] { clock.SleepFor(seconds(10)); });
  // Both threads must be blocked before the first Advance. A sleeper that started after it would
  // count its 10 seconds from 10 and wait until 20.
  ASSERT_TRUE(clock.WaitForBlockedThreads(2, seconds(5)));

  clock.Advance(seconds(10));
  sleeper.join();
  // 10 + 29 = 39 seconds, one short of the waiter's deadline of 40, so only the sleeper has gone.
  clock.Advance(seconds(29));
  EXPECT_EQ(clock.BlockedThreads(), 1u);
  clock.Advance(seconds(1));
  waiter.join();
  EXPECT_TRUE(result.timed_out());
  EXPECT_EQ(clock.Now(), seconds(40));
  EXPECT_EQ(clock.BlockedThreads(), 0u);
}

TEST(VirtualClock, WaitingForBlockedThreadsGivesUpAfterItsRealBound) {
  const VirtualClock clock(VirtualClock::Mode::kManual);
  // The 20 ms must be real time, since nobody advances this clock.
  EXPECT_FALSE(clock.WaitForBlockedThreads(1, Milliseconds(20)));
}

TEST(RealClock, TimedWaitLastsItsTimeout) {
  auto& clock = RealClock::Instance();
  const auto never = Event::Create(ResetMode::kManual, false);
  const auto start = clock.Now();
  EXPECT_TRUE(WaitOne(never, Milliseconds(30), clock).timed_out());
  EXPECT_GE(clock.Now() - start, Milliseconds(30));
}

}  // namespace
}  // namespace platform::os
