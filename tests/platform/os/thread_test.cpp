/*
 * Follows Thread from start to end: suspended start, identity, exit code, waiting, and dropping
 * the handle. Thread functions return the exit code, and waits treat the thread as an object that
 * becomes signalled when it ends. Results captured by reference are read after such a wait. Events
 * hold threads back where a case needs one still running.
 */
#include "platform/os/thread.h"

#include "platform/os/event.h"
#include "platform/os/virtual_clock.h"
#include "platform/os/wait.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <stdexcept>

namespace platform::os {
namespace {

using std::chrono::seconds;

TEST(Thread, StartsSuspendedAndRunsOnlyAfterResume) {
  std::atomic<bool> ran{false};
  const auto thread = Thread::Start(
      [&] {
        ran = true;
        return 7u;
      },
      {.name = "", .suspended = true});
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(thread->id(), 0u);
  // The wait gives a wrongly started thread 30 ms to show itself; without it, ran could be false
  // merely because the thread had not been scheduled.
  EXPECT_TRUE(WaitOne(thread, Milliseconds(30), RealClock::Instance()).timed_out());
  EXPECT_FALSE(ran);
  EXPECT_EQ(thread->ExitCode(), std::nullopt);

  EXPECT_TRUE(thread->Resume());
  EXPECT_TRUE(WaitOne(thread, kInfinite, RealClock::Instance()).signalled());
  EXPECT_TRUE(ran);
  EXPECT_EQ(thread->ExitCode(), 7u);
  // A thread that has already been resumed and has ended cannot be resumed again.
  EXPECT_FALSE(thread->Resume());
}

TEST(Thread, KnowsItsKernelIdAndShortName) {
  // Linux keeps 15 bytes of a thread name and a NUL. The 18-byte first name loses its last three;
  // the third has 16 bytes, and a cut at 15 would split its eighth letter, so seven letters or 14
  // bytes remain.
  const struct {
    std::string name;
    std::string expected;
  } cases[] = {{"KWSDirtyWorkThread", "KWSDirtyWorkThr"},
               {"Short", "Short"},
               {"\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84",  // eight two-byte letters
                "\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84"}};
  for (const auto& c : cases) {
    std::uint32_t id_inside = 0;
    char name_inside[16] = {};
    const auto thread = Thread::Start(
        [&] {
          id_inside = CurrentThreadId();
          pthread_getname_np(pthread_self(), name_inside, sizeof name_inside);
          return 0u;
        },
        {.name = c.name, .suspended = false});
    ASSERT_TRUE(WaitOne(thread, kInfinite, RealClock::Instance()).signalled());
    EXPECT_EQ(thread->id(), id_inside);
    EXPECT_NE(id_inside, CurrentThreadId());
    EXPECT_EQ(std::string(name_inside), c.expected);
  }
}

TEST(Thread, AnEscapingExceptionEndsItWithCode574) {
  const auto thread = Thread::Start([]() -> std::uint32_t { throw std::runtime_error("boom"); });
  ASSERT_TRUE(WaitOne(thread, kInfinite, RealClock::Instance()).signalled());
  EXPECT_EQ(thread->ExitCode(), Thread::kUnhandledExceptionExitCode);
  EXPECT_EQ(Thread::kUnhandledExceptionExitCode, 574u);
}

TEST(Thread, WaitForARunningThreadTimesOutOnTheClock) {
  VirtualClock clock;
  const auto release = Event::Create(ResetMode::kManual, false);
  const auto worker = Thread::Start([&] { return WaitOne(release, kInfinite, clock).signalled() ? 0u : 1u; });
  const auto other = Thread::Start([] { return 0u; });
  // The worker cannot finish before release is set, so WaitAll has to time out even if the other
  // thread is done. The virtual clock lists this one timed wait; the worker's endless wait must
  // not appear in the list.
  EXPECT_TRUE(WaitAll({worker, other}, Milliseconds(3500), clock).timed_out());
  EXPECT_EQ(clock.TimedWaits(), std::vector<Milliseconds>{Milliseconds(3500)});

  release->Set();
  // Real time now, because the worker needs a moment to wake and return.
  EXPECT_TRUE(WaitAll({worker, other}, Milliseconds(3500), RealClock::Instance()).signalled());
  EXPECT_EQ(worker->ExitCode(), 0u);
}

TEST(Thread, DroppingTheHandleOfARunningThreadLeavesItRunning) {
  const auto go = Event::Create(ResetMode::kManual, false);
  const auto done = Event::Create(ResetMode::kManual, false);
  // The events are captured by value, so the thread shares their ownership.
  auto thread = Thread::Start([go, done] {
    WaitOne(go, kInfinite, RealClock::Instance());
    done->Set();
    return 0u;
  });
  // A weak pointer adds no owner, so after the reset only a reference held for the running thread
  // can keep the object alive.
  std::weak_ptr<Thread> observer = thread;
  thread.reset();
  EXPECT_FALSE(observer.expired()) << "the running thread lost its own object";
  go->Set();
  EXPECT_TRUE(WaitOne(done, seconds(5), RealClock::Instance()).signalled());
}

}  // namespace
}  // namespace platform::os
