// The dispatch threads: probing on the engine's clock until the network
// reaches the internet, cancellation, report order and ending on time.
#include "platform/os/wait.h"
#include "tests/service/engine/wifi/watchdog_fixture.h"

#include <algorithm>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace Veilpath::testing {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// Destroys the watchdog on another thread; false when that outlasts the
// engine's shutdown bound (3500 ms).
bool DestroyWithinShutdownBound(std::unique_ptr<WifiWatchdog> watchdog) {
  auto done = std::async(std::launch::async, [owned = std::move(watchdog)]() mutable { owned.reset(); });
  return done.wait_for(3500ms) == std::future_status::ready;
}

TEST_F(WifiWatchdogFixture, APortalPageIsNoInternetUntilTheProbeGetsThrough) {
  ServeProbe({"<html>Sign in</html>", "<html>Sign in</html>", "SSID answer"});
  std::size_t probes_at_report = 0;
  const auto watchdog = Make(probe_server_.Port(), [&](const WifiWatchdogEvent& event) {
    probes_at_report = probe_server_.Requests().size();
    reports_.Add(event);
  });
  link_->Notify(Joined("cafe"));

  EXPECT_EQ(reports_.WaitFor(1), Strings{"1 cafe"});
  EXPECT_EQ(probes_at_report, 3U);
  EXPECT_EQ(clock_->TimedWaits(), (std::vector<platform::os::Milliseconds>{5000ms, 5000ms}));
  const auto requests = probe_server_.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].Header("User-Agent"), "Quorv");
  EXPECT_EQ(requests[0].Header("Cache-Control"), "no-cache");
}

TEST_F(WifiWatchdogFixture, ProbingStopsAfter720TriesWithoutAReport) {
  std::uint16_t closed_port = 0;
  {
    LoopbackServer gone;
    closed_port = gone.Port();
  }
  auto watchdog = Make(closed_port);
  link_->Notify(Joined("cafe"));
  // Refused probes fail at once and the waits take no real time.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (clock_->TimedWaits().size() < 720 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  std::this_thread::sleep_for(50ms);  // room for a 721st probe, were there one
  ASSERT_TRUE(DestroyWithinShutdownBound(std::move(watchdog)));

  const auto waits = clock_->TimedWaits();
  EXPECT_EQ(waits.size(), 720U);
  EXPECT_EQ(std::count(waits.begin(), waits.end(), 5000ms), 720);
  EXPECT_TRUE(reports_.WaitFor(0).empty());
}

TEST_F(WifiWatchdogFixture, ALeaveDuringProbingCancelsItAndIsReportedAtOnce) {
  auto watchdog = JoinWithAStalledProbe();
  ASSERT_TRUE(watchdog);

  link_->Notify(Left("cafe"));
  EXPECT_EQ(reports_.WaitFor(1), Strings{"2 cafe"});
  ASSERT_TRUE(DestroyWithinShutdownBound(std::move(watchdog)));
  EXPECT_EQ(reports_.WaitFor(1), Strings{"2 cafe"});
}

TEST_F(WifiWatchdogFixture, AReportInProgressKeepsItsPlaceBeforeTheNextOne) {
  ServeProbe({"SSID"});
  std::promise<void> report_started;
  std::promise<void> left_sent;
  auto left = left_sent.get_future();
  const auto watchdog = Make(probe_server_.Port(), [&](const WifiWatchdogEvent& event) {
    if (event.kind == WifiWatchdogEvent::kUnsecuredConnected) {
      // The engine is still busy with the connection when the network is left.
      report_started.set_value();
      left.wait();
    }
    reports_.Add(event);
  });
  link_->Notify(Joined("cafe"));
  ASSERT_EQ(report_started.get_future().wait_for(5s), std::future_status::ready);
  link_->Notify(Left("cafe"));
  left_sent.set_value();

  EXPECT_EQ(reports_.WaitFor(2), (Strings{"1 cafe", "2 cafe"}));
}

TEST_F(WifiWatchdogFixture, ShutdownDuringAStalledProbeEndsItWithinTheBoundWithoutAReport) {
  auto watchdog = JoinWithAStalledProbe();
  ASSERT_TRUE(watchdog);

  shutdown_->Set();
  EXPECT_TRUE(DestroyWithinShutdownBound(std::move(watchdog)));
  EXPECT_TRUE(reports_.WaitFor(0).empty());
}

TEST_F(WifiWatchdogFixture, ShutdownEndsADispatchThatWaitsToProbeAgain) {
  ServeProbe({"<html>Sign in</html>"});
  clock_ = std::make_shared<platform::os::VirtualClock>(platform::os::VirtualClock::Mode::kManual);
  auto watchdog = Make(probe_server_.Port());
  link_->Notify(Joined("cafe"));
  ASSERT_TRUE(clock_->WaitForBlockedThreads(1, 5000ms));  // after the portal, 5 s to the next probe

  shutdown_->Set();
  ServeProbe({"SSID"});
  clock_->Advance(5000ms);
  std::this_thread::sleep_for(100ms);  // room for a second probe, were there one

  EXPECT_EQ(probe_server_.Requests().size(), 1U);
  EXPECT_TRUE(reports_.WaitFor(0).empty());
  EXPECT_TRUE(DestroyWithinShutdownBound(std::move(watchdog)));
}

TEST_F(WifiWatchdogFixture, TheLastOwnerMayDropTheWatchdogInAReport) {
  ServeProbe({"SSID"});
  std::unique_ptr<WifiWatchdog> watchdog;
  std::promise<void> dropped;
  watchdog = Make(probe_server_.Port(), [&](const WifiWatchdogEvent& event) {
    reports_.Add(event);
    watchdog.reset();  // as the engine's last reference going in its handler
    dropped.set_value();
  });
  link_->Notify(Joined("cafe"));
  ASSERT_EQ(dropped.get_future().wait_for(5s), std::future_status::ready);
  EXPECT_EQ(reports_.WaitFor(1), Strings{"1 cafe"});
}

}  // namespace
}  // namespace Veilpath::testing
