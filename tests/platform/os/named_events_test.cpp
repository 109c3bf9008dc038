/*
 * Checks events that are found by name and how long a name lasts. A name exists while somebody
 * holds its event, be it a handle in the test or a child process spawned with it as stop_event.
 * The tests drop handles one by one and look the name up again, then use a set event to end a
 * child.
 */
#include "platform/os/named_events.h"

#include "platform/os/last_error.h"
#include "platform/os/process.h"
#include "platform/os/wait.h"

#include <gtest/gtest.h>

#include <csignal>

namespace platform::os {
namespace {

using std::chrono::seconds;

TEST(NamedEvents, CreateOpensTheExistingEventAndTheNameLivesWhileHeld) {
  auto first = CreateNamedEvent(L"VeilpathTestEvent", ResetMode::kManual, false);
  ASSERT_NE(first.event, nullptr);
  EXPECT_FALSE(first.already_existed);
  EXPECT_FALSE(LastError());

  // Asks for another mode and state on purpose: the existing event comes back unchanged, and the
  // error tells that it existed.
  auto second = CreateNamedEvent(L"VeilpathTestEvent", ResetMode::kAuto, true);
  EXPECT_EQ(second.event, first.event);
  EXPECT_TRUE(second.already_existed);
  EXPECT_EQ(LastError(), std::errc::file_exists);
  EXPECT_EQ(second.event->mode(), ResetMode::kManual) << "the first creator decides";
  EXPECT_EQ(OpenNamedEvent(L"VeilpathTestEvent"), first.event);
  EXPECT_EQ(OpenNamedEvent(L"VeilpathTestEven"), nullptr);
  EXPECT_EQ(LastError(), std::errc::no_such_file_or_directory);

  first = {};
  EXPECT_NE(OpenNamedEvent(L"VeilpathTestEvent"), nullptr) << "still held by the second handle";
  // A weak pointer watches the event without holding it, so it can show that the last handle
  // really freed it.
  const std::weak_ptr<Event> gone = second.event;
  second = {};
  EXPECT_TRUE(gone.expired());
  EXPECT_EQ(OpenNamedEvent(L"VeilpathTestEvent"), nullptr);
  EXPECT_FALSE(CreateNamedEvent(L"VeilpathTestEvent", ResetMode::kManual, false).already_existed);

  EXPECT_EQ(CreateNamedEvent(L"", ResetMode::kManual, false).event, nullptr);
  EXPECT_EQ(LastError(), std::errc::invalid_argument);
}

TEST(NamedEvents, SettingTheEventABoundChildWatchesStopsTheChild) {
  auto shutdown = CreateNamedEvent(L"QuorvVpnShutdownEvent", ResetMode::kManual, false).event;
  auto spawned = Process::Spawn({.program = "/bin/sleep", .arguments = {"30"}, .stop_event = shutdown});
  ASSERT_NE(spawned.process, nullptr);
  // With the test's own handle gone, only the child can keep the name alive.
  shutdown.reset();

  // The running child holds the name, as a program holding it open would.
  auto again = CreateNamedEvent(L"QuorvVpnShutdownEvent", ResetMode::kManual, false);
  EXPECT_TRUE(again.already_existed);
  EXPECT_TRUE(WaitOne(spawned.process, Milliseconds(20), RealClock::Instance()).timed_out());

  again.event->Set();
  // Resetting at once shows that a short pulse is enough to stop the child.
  again.event->Reset();
  ASSERT_TRUE(WaitOne(spawned.process, seconds(5), RealClock::Instance()).signalled());
  // An end by signal is reported as 128 plus the signal number: 128 + 15 = 143 for SIGTERM.
  EXPECT_EQ(spawned.process->ExitCode(), 128u + SIGTERM);

  // Ended: the child let go of the event.
  const std::weak_ptr<Event> event = again.event;
  again = {};
  EXPECT_TRUE(event.expired());
  EXPECT_EQ(OpenNamedEvent(L"QuorvVpnShutdownEvent"), nullptr);
}

TEST(NamedEvents, AChildBoundToAnEventThatIsAlreadySetStopsAtOnce) {
  // Set before the child exists, so no later call to Set can be what stops it.
  const auto shutdown = CreateNamedEvent(L"VeilpathSetEarly", ResetMode::kManual, true).event;
  auto spawned = Process::Spawn({.program = "/bin/sleep", .arguments = {"30"}, .stop_event = shutdown});
  ASSERT_NE(spawned.process, nullptr);
  ASSERT_TRUE(WaitOne(spawned.process, seconds(5), RealClock::Instance()).signalled());
  EXPECT_EQ(spawned.process->ExitCode(), 128u + SIGTERM);
}

}  // namespace
}  // namespace platform::os
