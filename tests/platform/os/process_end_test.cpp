#include "platform/os/process_end.h"

#include "platform/os/last_error.h"
#include "platform/os/process.h"
#include "platform/os/wait.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>

namespace platform::os {
namespace {

using std::chrono::milliseconds;

// The event is set the moment the process is killed, and not before; the
// kernel tells through the process's pidfd, whoever its parent is.
TEST(ProcessEnd, TheEndOfAnyProcessSetsTheEvent) {
  auto spawned = Process::Spawn({.program = "/bin/sleep", .arguments = {"30"}});
  ASSERT_NE(spawned.process, nullptr);
  const auto pid = static_cast<pid_t>(spawned.process->id());
  const auto ended = WatchProcessEnd(pid);
  ASSERT_NE(ended, nullptr) << LastError().message();
  EXPECT_TRUE(WaitOne(ended, milliseconds(200), RealClock::Instance()).timed_out()) << "it still runs";
  const auto killed = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  EXPECT_TRUE(WaitOne(ended, milliseconds(5000), RealClock::Instance()).signalled());
  EXPECT_LT(std::chrono::steady_clock::now() - killed, milliseconds(1000));
}

TEST(ProcessEnd, NoProcessNoWatchAndAWatchEndsWithItsEvent) {
  EXPECT_EQ(WatchProcessEnd(0), nullptr);
  EXPECT_EQ(WatchProcessEnd(-1), nullptr);
  auto spawned = Process::Spawn({.program = "/bin/true"});
  ASSERT_NE(spawned.process, nullptr);
  const auto pid = static_cast<pid_t>(spawned.process->id());
  ASSERT_TRUE(WaitOne(spawned.process, milliseconds(5000), RealClock::Instance()).signalled());
  EXPECT_EQ(WatchProcessEnd(pid), nullptr) << "reaped: gone";
  // Dropped while its process runs: the watch's thread ends with it.
  auto running = Process::Spawn({.program = "/bin/sleep", .arguments = {"30"}});
  ASSERT_NE(running.process, nullptr);
  auto watch = WatchProcessEnd(static_cast<pid_t>(running.process->id()));
  ASSERT_NE(watch, nullptr);
  watch.reset();
  running.process->Terminate(milliseconds(1000), RealClock::Instance());
}

}  // namespace
}  // namespace platform::os
