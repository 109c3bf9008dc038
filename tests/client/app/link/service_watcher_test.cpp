/*
 * Checks how ServiceWatcher turns the service's run state into link states for the tray, and when
 * it binds, retries or gives up. Most tests feed it a script of run states on a virtual clock and
 * compare the states told, the number of opens and the final state. The others use a clock that
 * moves only by Advance, to show that a notice or the end of the service's process is acted on
 * without waiting out a poll. The watcher works on its own thread, so a test waits for its task,
 * its state or its blocked wait before it looks at results.
 */
#include "client/app/link/service_watcher.h"

#include "client/app/link/service_endpoint.h"
#include "client/app/shared/client_messages.h"
#include "platform/os/virtual_clock.h"
#include "platform/os/wait.h"
#include "tests/client/app/fixtures/fake_tunnel_host.h"
#include "tests/client/app/fixtures/message_recorder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Veilpath::testing {
namespace {

using platform::os::Milliseconds;

// Answers each query with the next run state of its script; asked once more,
// it sets the stop event and answers the last one again, so that every watch
// ends.
class ScriptedServiceControl final : public IServiceControl {
 public:
  // The script must hold at least one state, because the last one is repeated once it runs out.
  ScriptedServiceControl(std::vector<ServiceRunState> script, std::shared_ptr<platform::os::Event> stop)
      : script_(std::move(script)), stop_(std::move(stop)) {}
  ServiceRunState GetServiceRunState() override {
    if (next_ >= script_.size()) {
      // The watcher still acts on the answer given here, so a script of n states leads to n + 1
      // looks. With the stop set, that extra look makes a single bind try, which the expected open
      // counts include.
      stop_->Set();
      return script_.back();
    }
    return script_[next_++];
  }

 private:
  std::vector<ServiceRunState> script_;
  std::shared_ptr<platform::os::Event> stop_;
  std::size_t next_ = 0;
};

const pid_t kThisService = ::getpid();
// Merely has to differ from the pid of the process that serves the session, so that a look at it
// seems to find another service running.
const pid_t kAnotherService = ::getpid() + 100000;

ServiceRunState Running(pid_t pid = kThisService) { return {kServiceRunning, pid}; }
ServiceRunState Stopped() { return {kServiceStopped, 0}; }
ServiceRunState Starting() { return {kServiceStarting, 0}; }

// Puts a watcher and a link over the fake service, with an opener that can be told to refuse or to
// fail a number of times. One harness is good for one scripted Watch: the stop event is reset only
// by hand and stays set once the script has run out.
class WatcherHarness {
 public:
  WatcherHarness()
      : link_(
            words,
            [this](std::unique_ptr<ipc::ServiceSession>& out) {
              ++opens;
              // Refusal is tested before the failure count and does not use it up. The link
              // answers it with no retry, whereas connection_refused is tried again each second.
              if (refused) return std::make_error_code(std::errc::permission_denied);
              if (failures > 0) {
                --failures;
                return std::make_error_code(std::errc::connection_refused);
              }
              return ipc::ServiceSession::Open(service.Endpoint(), kServiceCallLimits, out);
            },
            clock) {
    words.TrayWindowHandle = tray.Handle();
  }

  // Watches until the script ends (or the watcher ends by itself); the link
  // states the tray was told, in order.
  std::vector<std::intptr_t> Watch(std::optional<std::vector<ServiceRunState>> script) {
    ServiceWatcher watcher(
        words, link_,
        [&]() -> std::unique_ptr<IServiceControl> {
          // No control object stands for a service that cannot be opened; the watcher then reports
          // it gone and ends without the stop event.
          if (!script) return nullptr;
          return std::make_unique<ScriptedServiceControl>(*script, stop);
        },
        clock);
    watcher.Start(stop);
    // Waits on the real clock, since the virtual one belongs to the watcher. The tray is read only
    // after the task has ended, so no message can still be on its way.
    EXPECT_TRUE(
        platform::os::WaitOne(watcher.Task(), Milliseconds(20000), platform::os::RealClock::Instance()).signalled());
    std::vector<std::intptr_t> told;
    for (const auto& message : tray.Of(WM_KW_SERVICE_LINK)) {
      // The watcher's messages carry 0 here and those of a failed call carry 1. A test that
      // provokes a call's notice must therefore clear the tray before it watches.
      EXPECT_EQ(message.wparam, 0u);
      told.push_back(message.lparam);
    }
    tray.received.clear();
    return told;
  }

  // A session open before the watch, as after an earlier link-up.
  void Link() {
    ASSERT_EQ(link_.ConnectServiceRpc(stop), 0u);
    words.ServiceLinkState = kLinked;
    // Only the opens of the watch itself are to be counted.
    opens = 0;
  }

  ServiceLink& link() { return link_; }

  platform::os::VirtualClock clock;
  ClientWords words;
  MessageRecorder tray;
  FakeTunnelHost service;
  std::shared_ptr<platform::os::Event> stop = platform::os::Event::Create(platform::os::ResetMode::kManual, false);
  // Atomic because the opener runs on the watcher's thread while the test sets and reads these.
  std::atomic<int> opens{0};
  std::atomic<int> failures{0};
  std::atomic<bool> refused{false};

 private:
  // Declared last, since it is built from words and clock and its opener uses service and the
  // counters; it is also the first to be destroyed.
  ServiceLink link_;
};

// One row of the table: how the link stands before the watch, what the looks and the binds find,
// and what must come out. The counts in opens cover only the watch.
struct WatchCase {
  const char* name;
  bool linked_before;
  std::optional<std::vector<ServiceRunState>> script;  // none: the service cannot be opened
  int open_failures;
  std::vector<std::intptr_t> told;
  int opens;
  std::int32_t final_state;
  bool refused = false;  // the service (or the endpoint's check) refuses the bind
};

TEST(ServiceWatcher, FollowsTheRunStateThroughTheEdges) {
  // A bind that keeps failing makes five tries, one a second, before the next look. Three scripted
  // looks at a running service thus give 3 * 5 = 15 opens, and the look that sets the stop adds
  // one: 16. Two running looks after three stopped ones give 2 * 5 + 1 = 11. With just ten
  // failures, that eleventh try is the one that succeeds, so the same script ends linked. In the
  // row with five stopped looks, the first three tell kLinkNotYet, the fourth kServiceGone, and
  // the fifth nothing new.
  const WatchCase cases[] = {
      {"not installed", false, std::nullopt, 0, {kServiceGone}, 0, kServiceGone},
      {"up at start: one link-up", false, std::vector{Running()}, 0, {kLinked}, 1, kLinked},
      {"started before the service: three polls of 0, then 2, then linked",
       false,
       std::vector{Stopped(), Stopped(), Stopped(), Stopped(), Stopped(), Running()},
       0,
       {kLinkNotYet, kLinkNotYet, kLinkNotYet, kServiceGone, kLinked},
       1,
       kLinked},
      {"starting, then running", false, std::vector{Starting(), Starting(), Running()}, 0, {kLinked}, 1, kLinked},
      {"the bind fails three times, then holds", false, std::vector{Running()}, 3, {kLinked}, 4, kLinked},
      {"the bind fails within the grace: 0 at each poll, 2 once the grace is over; a bind lasts a poll",
       false,
       std::vector{Running(), Running(), Running()},
       100,
       {kLinkNotYet, kLinkNotYet, kLinkNotYet, kServiceGone},
       16,
       kServiceGone},
      {"the bind fails after the grace: 2, and tried again at each poll",
       false,
       std::vector{Stopped(), Stopped(), Stopped(), Running(), Running()},
       100,
       {kLinkNotYet, kLinkNotYet, kLinkNotYet, kServiceGone},
       11,
       kServiceGone},
      {"the bind holds at a later poll of a service that runs",
       false,
       std::vector{Stopped(), Stopped(), Stopped(), Running(), Running()},
       10,
       {kLinkNotYet, kLinkNotYet, kLinkNotYet, kServiceGone, kLinked},
       11,
       kLinked},
      {"a refused bind within the grace: 2 at once, not tried again while it runs",
       false,
       std::vector{Running(), Running()},
       0,
       {kServiceGone},
       1,
       kServiceGone,
       true},
      {"a refused bind is tried again once the service ran anew",
       false,
       std::vector{Running(), Stopped(), Running()},
       0,
       {kServiceGone, kServiceGone, kServiceGone},
       2,
       kServiceGone,
       true},
      {"the service stops and comes back",
       true,
       std::vector{Stopped(), Stopped(), Running()},
       0,
       {kServiceGone, kLinked},
       1,
       kLinked},
      {"killed and restarted between two polls: bound anew",
       true,
       std::vector{Running(kAnotherService), Running()},
       0,
       {kLinked},
       1,
       kLinked},
      {"the same service still runs: nothing to do", true, std::vector{Running(), Running()}, 0, {}, 0, kLinked},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WatcherHarness harness;
    if (c.linked_before) harness.Link();
    harness.failures = c.open_failures;
    harness.refused = c.refused;
    EXPECT_EQ(harness.Watch(c.script), c.told);
    EXPECT_EQ(harness.opens.load(), c.opens);
    EXPECT_EQ(harness.words.ServiceLinkState.load(), c.final_state);
    // A session is held exactly when the final state is linked, so a watch that ends with the
    // service gone leaves none behind.
    EXPECT_EQ(harness.link().HasSession(), c.final_state == kLinked);
  }
}

TEST(ServiceWatcher, PollsEveryFiveSecondsWhileLinkedTooAndRetriesTheBindEverySecond) {
  WatcherHarness before;
  before.Watch(std::vector{Stopped(), Stopped(), Running(), Running()});
  const auto polls = before.clock.TimedWaits();
  // Guards the iterator arithmetic below, which needs three entries. Later waits are ignored, as
  // the script's end adds more.
  ASSERT_GE(polls.size(), 3u);
  EXPECT_EQ(std::vector(polls.begin(), polls.begin() + 3), std::vector<Milliseconds>(3, Milliseconds(5000)))
      << "two polls before the link, one after it";

  WatcherHarness retried;
  retried.failures = 3;
  retried.Watch(std::vector{Running()});
  // About three seconds from the first try to the link.
  const auto waits = retried.clock.TimedWaits();
  ASSERT_GE(waits.size(), 3u);
  // Three failures put a wait of a second after each of the first three tries; the fourth opens
  // the session.
  EXPECT_EQ(std::vector(waits.begin(), waits.begin() + 3), std::vector<Milliseconds>(3, Milliseconds(1000)));
}

TEST(ServiceWatcher, ASessionACallFoundGoneIsBoundAnewOnceTheServiceRuns) {
  WatcherHarness harness;
  harness.Link();
  harness.service.Stop();
  std::int32_t count = 0;
  EXPECT_EQ(harness.link().SvcGetServerCount(count), ServiceUnreachable);
  EXPECT_TRUE(harness.link().SessionLost());
  // The call told the tray, as the service's stopping notice does.
  const auto told = harness.tray.Of(WM_KW_SERVICE_LINK);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], (MessageRecorder::Received{WM_KW_SERVICE_LINK, 1, kServiceGone}));
  // Watch expects 0 as the first parameter of each message, and the call's notice carries 1.
  harness.tray.received.clear();

  // The watcher says so at once, while it binds again.
  harness.service.Start();
  EXPECT_EQ(harness.Watch(std::vector{Running()}), (std::vector<std::intptr_t>{kServiceGone, kLinked}));
  EXPECT_FALSE(harness.link().SessionLost());
  EXPECT_EQ(harness.link().SvcGetServerCount(count), 0u);
}

// A service that stopped answering (stopped, or its engine hung) and answers
// again while it keeps running is bound at the next poll.
TEST(ServiceWatcher, AServiceThatAnswersAgainIsBoundAgainAtTheNextPoll) {
  WatcherHarness harness;
  harness.Link();
  harness.service.Stop();
  auto status = ipc::ZeroRecord<ipc::ServiceStatusRecord>();
  EXPECT_EQ(harness.link().SvcGetServiceStatus(status), ServiceUnreachable);
  EXPECT_EQ(harness.tray.Of(WM_KW_SERVICE_LINK).size(), 1u) << "the call told the tray";
  harness.tray.received.clear();
  harness.service.Start();
  // Five tries fail at each of the two scripted looks, which uses up the ten failures; the
  // eleventh, made at the look that sets the stop, opens the session.
  harness.failures = 10;  // the first bind finds no answer
  EXPECT_EQ(harness.Watch(std::vector{Running(), Running()}), (std::vector<std::intptr_t>{kServiceGone, kLinked}));
  EXPECT_EQ(harness.opens.load(), 11);
  EXPECT_EQ(harness.words.ServiceLinkState.load(), kLinked);
}

// The service's run state as the test sets it; served from this process.
class SetRunState final : public IServiceControl {
 public:
  // Keeps a reference, so the test can change the state while the watcher reads it from its own
  // thread.
  explicit SetRunState(std::atomic<int>& state) : state_(state) {}
  ServiceRunState GetServiceRunState() override { return {state_.load(), ::getpid()}; }

 private:
  std::atomic<int>& state_;
};

// A watcher on a clock that moves only when the test says, against the fake service.
struct ManualWatch {
  // The watcher is not a member: each test makes it after this object, so that it is destroyed
  // before the link, the clock and the state it refers to.
  ManualWatch() { words.TrayWindowHandle = tray.Handle(); }
  platform::os::VirtualClock clock{platform::os::VirtualClock::Mode::kManual};
  ClientWords words;
  MessageRecorder tray;
  FakeTunnelHost service;
  ServiceLink link{words,
                   [this](auto& out) { return ipc::ServiceSession::Open(service.Endpoint(), kServiceCallLimits, out); },
                   clock};
  const std::shared_ptr<platform::os::Event> stop =
      platform::os::Event::Create(platform::os::ResetMode::kManual, false);
  std::atomic<int> state{kServiceStopped};
};

// Polls in real time, up to 1000 turns of 10 ms or about ten seconds, because the virtual clock
// does not show when the watcher's thread gets its turn.
bool Eventually(const std::function<bool()>& done) {
  for (int turn = 0; turn < 1000 && !done(); ++turn) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

// The service's notice (it runs and speaks) makes the watcher look at once,
// not at the end of its interval; such a look does not count towards the grace.
TEST(ServiceWatcher, ANoticeOfTheServiceMakesItBindAtOnce) {
  ManualWatch watch;
  ServiceWatcher watcher(
      watch.words, watch.link, [&] { return std::make_unique<SetRunState>(watch.state); }, watch.clock);
  watcher.Start(watch.stop);
  // Once the watcher's thread is blocked on the clock, its first look is over and the state can be
  // read.
  ASSERT_TRUE(watch.clock.WaitForBlockedThreads(1, Milliseconds(10000))) << "waiting for its next poll";
  EXPECT_EQ(watch.words.ServiceLinkState.load(), kLinkNotYet);
  watcher.Wake();
  ASSERT_TRUE(watch.clock.WaitForBlockedThreads(1, Milliseconds(10000)));
  EXPECT_EQ(watch.words.ServiceLinkState.load(), kLinkNotYet) << "woken, it looked again: still not running";
  // Set before the wake, or the woken look could still read the old state and go back to waiting
  // on a clock that nobody moves.
  watch.state = kServiceRunning;
  watcher.Wake();
  EXPECT_TRUE(Eventually([&] { return watch.words.ServiceLinkState.load() == kLinked; }));
  EXPECT_EQ(watch.clock.Now(), Milliseconds(0)) << "linked without waiting out a poll";
  watch.stop->Set();
  EXPECT_TRUE(
      platform::os::WaitOne(watcher.Task(), Milliseconds(10000), platform::os::RealClock::Instance()).signalled());
}

// The process that served the session ends (killed: no stopping notice): the
// watcher, still there while linked, looks at once and reports the service
// gone without waiting out its poll; back, it binds again.
TEST(ServiceWatcher, TheEndOfTheServicesProcessIsSeenAtOnce) {
  ManualWatch watch;
  watch.state = kServiceRunning;
  const auto process_ended = platform::os::Event::Create(platform::os::ResetMode::kManual, false);
  std::vector<pid_t> watched;
  ServiceWatcher watcher(
      watch.words, watch.link, [&] { return std::make_unique<SetRunState>(watch.state); }, watch.clock,
      [&](pid_t pid) -> std::shared_ptr<platform::os::Waitable> {
        watched.push_back(pid);
        return process_ended;
      });
  watcher.Start(watch.stop);
  ASSERT_TRUE(Eventually([&] { return watch.words.ServiceLinkState.load() == kLinked; }));
  ASSERT_TRUE(watch.clock.WaitForBlockedThreads(1, Milliseconds(10000))) << "it goes on watching";
  ASSERT_EQ(watched, std::vector<pid_t>{::getpid()}) << "the process that serves the session";

  // The state and the server change before the event is set, so the look that the event brings
  // about already finds the service stopped.
  watch.state = kServiceStopped;
  watch.service.Stop();
  process_ended->Set();
  EXPECT_TRUE(Eventually([&] { return watch.words.ServiceLinkState.load() == kServiceGone; }));
  EXPECT_EQ(watch.clock.Now(), Milliseconds(0)) << "without waiting for the next poll";
  EXPECT_FALSE(watch.link.HasSession());

  // The next session is given this same event; left set, it would look as if the new process had
  // ended at once.
  process_ended->Reset();
  watch.service.Start();
  watch.state = kServiceRunning;
  // The manual clock stands at 0 until here, so this full interval is what lets the waiting
  // watcher take its next look.
  watch.clock.Advance(Milliseconds(5000));
  EXPECT_TRUE(Eventually([&] { return watch.words.ServiceLinkState.load() == kLinked; })) << "the next poll binds";
  watch.stop->Set();
  watch.clock.Advance(Milliseconds(5000));
  EXPECT_TRUE(
      platform::os::WaitOne(watcher.Task(), Milliseconds(10000), platform::os::RealClock::Instance()).signalled());
}

TEST(ServiceWatcher, TheStopEventEndsTheRetriesAndThePolls) {
  WatcherHarness harness;
  harness.failures = 100;
  // Set before the watcher starts: it still takes one look and makes one try. That try fails
  // within the grace, so kLinkNotYet is told, and neither a retry nor a second poll follows
  // although 99 failures are left.
  harness.stop->Set();
  EXPECT_EQ(harness.Watch(std::vector{Running()}), std::vector<std::intptr_t>{kLinkNotYet});
  EXPECT_EQ(harness.opens.load(), 1);
}

}  // namespace
}  // namespace Veilpath::testing
