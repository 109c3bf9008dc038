/*
 * Exercises starting, resuming and waiting for threads through calls that return 0 or a
 * Win32-style code. Thread procedures report back through a shared record or block on an event,
 * which lets the tests tell a suspended, a blocked and a finished thread apart. Threads use locals
 * of the test that starts them, so each test ends with an unlimited wait before those locals go.
 */
#include "kzr/base/os_threads.h"

#include "kzr/base/win32_error.h"
#include "platform/os/event.h"
#include "platform/os/virtual_clock.h"
#include "platform/os/wait.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>

namespace kzr::base {
namespace {

namespace os = platform::os;

struct Work {
  std::atomic<bool> ran{false};
  std::uint32_t id = 0;
};

std::uint32_t Procedure(void* argument) {
  auto& work = *static_cast<Work*>(argument);
  // Stored before the atomic flag, so a thread that sees ran as true also sees the id.
  work.id = dep_osGetID();
  work.ran = true;
  return 0;
}

TEST(OsThreads, SuspendedThreadRunsAfterTheResumingCallAndIsWaitedFor) {
  Work work;
  ThreadHandle handle;
  ASSERT_EQ(dep_osBeginThread(Procedure, &work, kThreadCreateSuspended, handle), 0);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(dep_osWaitForThread(handle, 20), static_cast<int>(win32::kWaitTimeout));
  EXPECT_FALSE(work.ran);

  // With 0 as its second argument this call resumes the thread; the infinite wait that follows
  // would hang if it did not.
  EXPECT_EQ(dep_osSuspendThread(handle, 0), 0);
  EXPECT_EQ(dep_osWaitForThread(handle, kWaitInfinite), 0);
  EXPECT_TRUE(work.ran);
  EXPECT_EQ(work.id, handle->id());
  EXPECT_EQ(dep_osGetID(), static_cast<std::uint32_t>(::gettid()));
}

TEST(OsThreads, WaitTimesOutOnTheClockItIsGiven) {
  os::VirtualClock clock;
  const auto release = os::Event::Create(os::ResetMode::kManual, false);
  ThreadHandle handle;
  const auto wait_for_release = [&release](void*) {
    // Waits on the real clock without limit, so the thread cannot end before the event is set and
    // the timed wait below has to run out.
    return os::WaitOne(release, os::kInfinite, os::RealClock::Instance()).signalled() ? 0u : 1u;
  };
  ASSERT_EQ(dep_osBeginThread(wait_for_release, nullptr, 0, handle), 0);
  EXPECT_EQ(dep_osWaitForThread(handle, 3500, clock), static_cast<int>(win32::kWaitTimeout));
  // One entry of the full 3500 ms: the wait went to the given clock once, not in shorter slices.
  EXPECT_EQ(clock.TimedWaits(), std::vector<os::Milliseconds>{os::Milliseconds(3500)});
  release->Set();
  EXPECT_EQ(dep_osWaitForThread(handle, kWaitInfinite), 0);
}

TEST(OsThreads, BadArgumentsAreRefused) {
  const ThreadHandle none;
  EXPECT_EQ(dep_osWaitForThread(none, 0), static_cast<int>(win32::kInvalidHandle));
  EXPECT_EQ(dep_osSuspendThread(none, 0), static_cast<int>(win32::kInvalidHandle));
  ThreadHandle handle;
  EXPECT_EQ(dep_osBeginThread(nullptr, nullptr, 0, handle), static_cast<int>(win32::kInvalidParameter));
  Work work;
  // A live thread gives a valid handle, so the -2 timeout is the reason for the refusal.
  ASSERT_EQ(dep_osBeginThread(Procedure, &work, 0, handle), 0);
  EXPECT_EQ(dep_osWaitForThread(handle, -2), static_cast<int>(win32::kInvalidParameter));
  EXPECT_EQ(dep_osWaitForThread(handle, kWaitInfinite), 0);
}

}  // namespace
}  // namespace kzr::base
