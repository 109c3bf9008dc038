/*
 * Builds complete engine runtimes from fake parts, lets their threads run, and takes them down
 * again. The fakes write each step into a shared journal, so the tests can check the order of
 * start and shutdown, while weak pointers tell when the engine is really freed. Threads supplied
 * by a test signal it through events, and those that would hang are released by the test itself.
 * The environment and the log environment are global, so they are reset after every test.
 */
#include "platform/os/event.h"
#include "platform/os/virtual_clock.h"
#include "platform/os/wait.h"
#include "service/engine/common/log_environment.h"
#include "service/engine/common/text_conversion.h"
#include "service/engine/common/vpn_exception.h"
#include "service/engine/core/engine_runtime.h"
#include "service/engine/core/environment.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/service/engine/core/callback_recorder.h"
#include "tests/service/engine/core/engine_fakes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace Veilpath::testing {
namespace {

using platform::os::Event;
using platform::os::Milliseconds;
using platform::os::RealClock;
using platform::os::ResetMode;
using Strings = std::vector<std::string>;

// Manual reset keeps the event signalled once it is set, so a waiter that arrives late still gets
// through.
std::shared_ptr<Event> NewEvent() { return Event::Create(ResetMode::kManual, false); }

// Gives false when the bound passes, so a missing signal fails the expectation instead of blocking
// the run. It measures real time even in tests whose engine runs on a virtual clock.
bool SetWithin(const std::shared_ptr<Event>& event, Milliseconds bound = Milliseconds(2000)) {
  return platform::os::WaitOne(event, bound, RealClock::Instance()).signalled();
}

// What the engine writes to the standard error stream meanwhile.
class CapturedErrorStream {
 public:
  // Swaps the buffer of the global stream and remembers the old one. The object must therefore
  // stay in a narrow scope around the call under test, and it cannot be copied, since two copies
  // would both restore the buffer.
  CapturedErrorStream() : previous_(std::wcerr.rdbuf(text_.rdbuf())) {}
  CapturedErrorStream(const CapturedErrorStream&) = delete;
  CapturedErrorStream& operator=(const CapturedErrorStream&) = delete;
  // The body of the destructor runs before the members are destroyed, so the stream never points
  // to a freed buffer.
  ~CapturedErrorStream() { std::wcerr.rdbuf(previous_); }

  [[nodiscard]] std::wstring Text() const { return text_.str(); }

 private:
  // Must stay declared before previous_: members are constructed in this order, and the
  // initialiser of previous_ already uses this buffer.
  std::wostringstream text_;
  std::wstreambuf* previous_;
};

// A thread procedure that blocks until the test releases it.
EngineThreadProcedure HangUntil(std::shared_ptr<Event> release) {
  // The event is captured by value, so it outlives the test's own reference. The procedure's
  // engine argument keeps the engine alive until the wait ends.
  return [release](std::shared_ptr<VeilpathEngine>) {
    platform::os::WaitOne(release, platform::os::kInfinite, RealClock::Instance());
    return 0u;
  };
}

class EngineCoreLifecycle : public ::testing::Test {
 protected:
  // The parts are only filled in here. A test replaces single ones before it calls Create, which
  // passes them on as they are at that moment.
  void SetUp() override {
    environment_->SetFolder(L"DataFolder", to_wide(folder_.path().string() + "/"));
    parts_ = FakeParts(journal_);
  }

  void TearDown() override {
    // Tests that shut the runtime down themselves leave a null pointer here, and the shutdown
    // function throws when it is given one.
    if (runtime_) ShutdownEngineRuntime(runtime_);
    InstallEngineLogEnvironment(nullptr);
    SetEnvironment(nullptr);
  }

  void Create() { runtime_ = CreateEngineRuntime(environment_, parts_); }

  // Engines are freed by whichever of their threads lets go last.
  static bool FreedWithin(const std::weak_ptr<VeilpathEngine>& engine, Milliseconds bound = Milliseconds(2000)) {
    // A weak pointer cannot be waited on, so its state is polled every 5 ms. With the default
    // bound a leaked engine is reported after about two seconds.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!engine.expired()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  TempFolder folder_;
  std::shared_ptr<Journal> journal_ = std::make_shared<Journal>();
  std::shared_ptr<FakeEnvironment> environment_ = std::make_shared<FakeEnvironment>();
  EngineParts parts_;
  std::unique_ptr<EngineRuntime> runtime_;
};

// Without an environment the call gives null before it makes a single part, and it installs
// nothing globally.
TEST_F(EngineCoreLifecycle, NullEnvironmentStartsNothing) {
  EXPECT_EQ(CreateEngineRuntime(nullptr, parts_), nullptr);
  EXPECT_TRUE(journal_->Take().empty());
  EXPECT_EQ(Environment(), nullptr);
}

TEST_F(EngineCoreLifecycle, StartsItsPartsInOrderAndShutsDownCleanly) {
  // Atomic because the refresh thread writes it and the test thread reads it.
  std::atomic<std::uint32_t> refresh_thread_id{0};
  const auto refresh_running = NewEvent();
  const auto optimal_running = NewEvent();
  parts_.ThreadRefreshCurrentStatus = [&, refresh_running](std::shared_ptr<VeilpathEngine> engine) {
    refresh_thread_id = platform::os::CurrentThreadId();
    refresh_running->Set();
    // Staying until the shutdown keeps this thread's reference to the engine alive, so the check
    // at the end proves that the shutdown waited for it.
    return WaitForShutdown(*engine);
  };
  parts_.OptimalLocationThread = [optimal_running](std::shared_ptr<VeilpathEngine> engine) {
    optimal_running->Set();
    return WaitForShutdown(*engine);
  };
  environment_->SetIntSetting(SettingId::DebugLogging, 1);

  Create();
  ASSERT_NE(runtime_, nullptr);
  // Each part is entered in the journal when it is made, so this is the order of creation.
  EXPECT_EQ(journal_->Take(), (Strings{"backend client", "connection", "watchdog"}));
  ASSERT_TRUE(SetWithin(refresh_running));
  ASSERT_TRUE(SetWithin(optimal_running));
  auto& engine = runtime_->engine();
  EXPECT_EQ(engine.RefreshThreadId(), refresh_thread_id.load());
  EXPECT_EQ(runtime_->GetStatus().State, VpnState::StateInitializing);
  EXPECT_NE(engine.Watchdog(), nullptr);
  // The service log now writes into the environment's data folder.
  EXPECT_EQ(Environment(), environment_);
  EXPECT_EQ(CurrentLogEnvironment()->DataFolder(), to_wide(folder_.path().string() + "/"));
  EXPECT_TRUE(DebugLoggingEnabled());
  // The setting is read at each question and not just at the start: 1 turns debug logging on, and
  // changing it to 2 turns it off in the running engine.
  environment_->SetIntSetting(SettingId::DebugLogging, 2);
  EXPECT_FALSE(DebugLoggingEnabled());

  // A shared pointer here would itself keep the engine alive and make the check for its end fail.
  const std::weak_ptr<VeilpathEngine> weak_engine = runtime_->SharedEngine();
  EXPECT_TRUE(ShutdownEngineRuntime(runtime_));
  EXPECT_EQ(runtime_, nullptr);
  // Every thread that held the engine ended, OptimalLocationThread among
  // them: the engine is gone when the shutdown returns, and with it every
  // callback slot.
  EXPECT_TRUE(weak_engine.expired());
  // The first "disconnect" comes before the threads are waited for, and "close handles" only after
  // they have ended. The second pair belongs to the release of the engine: it is absent in the
  // tests where the engine outlives its shutdown.
  EXPECT_EQ(journal_->Take(), (Strings{"stop reason 2", "disconnect", "close handles", "terminate openvpn",
                                       "stop reason 2", "disconnect", "connection destroyed"}));
}

TEST_F(EngineCoreLifecycle, ASecondShutdownFails) {
  Create();
  ASSERT_NE(runtime_, nullptr);
  // The first shutdown drops the service shutdown event. The second finds none, reports that and
  // fails.
  EXPECT_TRUE(runtime_->engine().Shutdown());
  {
    const CapturedErrorStream errors;
    EXPECT_FALSE(runtime_->engine().Shutdown());
    EXPECT_EQ(errors.Text(), L"Shutdown: shutdown event - error: 6\n");
  }
  EXPECT_EQ(runtime_->engine().Events().ServiceShutdownEvent(), nullptr);
  // The runtime is released even though this shutdown fails, so the caller is left with null in
  // either case. A further call with that null pointer throws.
  EXPECT_FALSE(ShutdownEngineRuntime(runtime_));
  EXPECT_EQ(runtime_, nullptr);
  try {
    ShutdownEngineRuntime(runtime_);
    FAIL() << "no exception";
  } catch (const VpnException& error) {
    EXPECT_EQ(error.Code, 0);
    EXPECT_EQ(error.Message, L"Null parameter");
  }
}

TEST_F(EngineCoreLifecycle, AShutdownEventSetBeforehandFailsTheShutdown) {
  Create();
  ASSERT_NE(runtime_, nullptr);
  auto& engine = runtime_->engine();
  // An event that is already set makes the shutdown report its state and fail. "close handles" is
  // then missing from the journal, but OpenVPN is still terminated and the event is dropped.
  engine.Events().ServiceShutdownEvent()->Set();
  journal_->Take();
  {
    const CapturedErrorStream errors;
    EXPECT_FALSE(engine.Shutdown());
    EXPECT_EQ(errors.Text(), L"Shutdown: shutdown event state: 100013\n");
  }
  EXPECT_EQ(journal_->Take(), (Strings{"stop reason 2", "disconnect", "terminate openvpn"}));
  EXPECT_EQ(engine.Events().ServiceShutdownEvent(), nullptr);
}

// The bound on virtual time: no real waiting. Of what the still running
// threads use, only the two thread handles and the two shutdown events are
// closed, and OpenVPN is ended.
TEST_F(EngineCoreLifecycle, AHangingThreadMakesShutdownFailAndKeepsTheEngineUntilItEnds) {
  // With this clock the time-out of the shutdown passes at once, although the hanging thread
  // really blocks on the real clock.
  const auto clock = std::make_shared<platform::os::VirtualClock>();
  parts_.Clock = clock;
  const auto release = NewEvent();
  parts_.ThreadRefreshCurrentStatus = HangUntil(release);
  Create();
  ASSERT_NE(runtime_, nullptr);
  // Installed only so that its removal can be seen below; the engine has no connection here that
  // would have made one.
  runtime_->engine().Events().SetQuorvVpnShutdownEvent(NewEvent());
  journal_->Take();
  const std::weak_ptr<VeilpathEngine> weak_engine = runtime_->SharedEngine();

  {
    const CapturedErrorStream errors;
    EXPECT_FALSE(ShutdownEngineRuntime(runtime_));
    EXPECT_EQ(errors.Text(), L"threads waiting time-out interval elapsed\n");
  }

  EXPECT_EQ(runtime_, nullptr);
  // The clock records each timed wait. The last one is the shutdown's wait for the threads,
  // bounded at 3500 ms.
  const auto waits = clock->TimedWaits();
  ASSERT_FALSE(waits.empty());
  EXPECT_EQ(waits.back(), Milliseconds(3500));
  EXPECT_EQ(journal_->Take(), (Strings{"stop reason 2", "disconnect", "terminate openvpn"}));
  // The lock succeeds because the hanging thread still holds the engine. Only then can the handles
  // be inspected, and the temporary reference is gone again before the thread is released.
  if (const auto engine = weak_engine.lock()) {
    EXPECT_EQ(engine->RefreshThread(), nullptr);
    EXPECT_EQ(engine->PingThread(), nullptr);
    EXPECT_EQ(engine->Events().ServiceShutdownEvent(), nullptr);
    EXPECT_EQ(engine->Events().QuorvVpnShutdownEvent(), nullptr);
  } else {
    ADD_FAILURE() << "the engine was freed under a running thread";
  }
  // The thread returns and drops its reference, and with that the engine can be freed.
  release->Set();
  EXPECT_TRUE(FreedWithin(weak_engine));
}

// A hanging thread of the connection object is waited for as well.
TEST_F(EngineCoreLifecycle, AHangingConnectionThreadMakesShutdownFailToo) {
  parts_.Clock = std::make_shared<platform::os::VirtualClock>();
  const auto release = NewEvent();
  Create();
  ASSERT_NE(runtime_, nullptr);
  // This thread captures the event but no engine. That the engine survives the failed shutdown
  // must therefore come from elsewhere, not from a reference held by the thread itself.
  ConnectionOf(runtime_->engine()).SetReaderThread(platform::os::Thread::Start([release] {
    platform::os::WaitOne(release, platform::os::kInfinite, RealClock::Instance());
    return 0u;
  }));
  const std::weak_ptr<VeilpathEngine> weak_engine = runtime_->SharedEngine();

  EXPECT_FALSE(ShutdownEngineRuntime(runtime_));

  EXPECT_FALSE(weak_engine.expired());
  release->Set();
  EXPECT_TRUE(FreedWithin(weak_engine));
}

// The watchdog is optional: an exception from its creation is written to the error stream, and the
// start goes on without one.
TEST_F(EngineCoreLifecycle, AWatchdogThatFailsDoesNotStopTheEngine) {
  // The code of a VpnException follows its message with no space, so code 5 after "WLAN" reads
  // "WLAN5". A standard exception has only its text.
  const struct {
    std::function<void()> fail;
    std::wstring reported;
  } cases[] = {
      {[] { throw VpnException(5, L"Failed to open handle to WLAN"); },
       L"Failed to create WifiWatchdog: Failed to open handle to WLAN5\n"},
      {[] { throw std::runtime_error("no wireless interface"); },
       L"Failed to create WifiWatchdog: no wireless interface\n"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(to_narrow(row.reported));
    parts_.CreateWifiWatchdog = [fail = row.fail](VeilpathEngine&,
                                                  WifiWatchdogCallback) -> std::unique_ptr<IWifiWatchdog> {
      fail();
      // Never reached, since both functions throw.
      return nullptr;
    };
    {
      const CapturedErrorStream errors;
      Create();
      EXPECT_EQ(errors.Text(), row.reported);
    }
    ASSERT_NE(runtime_, nullptr);
    EXPECT_EQ(runtime_->engine().Watchdog(), nullptr);
    EXPECT_EQ(runtime_->GetStatus().State, VpnState::StateInitializing);
    EXPECT_TRUE(runtime_->engine().Connection()->BeginConnectToServer(0));
    // Shutting down here leaves runtime_ null, so the next row starts from nothing.
    EXPECT_TRUE(ShutdownEngineRuntime(runtime_));
  }
}

// The optimal-location thread is started before the refresh thread, whose missing procedure then
// makes the start fail. The first thread must be told to end, or it would hold the engine for
// good.
TEST_F(EngineCoreLifecycle, AFailedStartGivesNullAndEndsTheThreadsStartedSoFar) {
  const auto optimal_ended = NewEvent();
  std::weak_ptr<VeilpathEngine> weak_engine;
  // Starts with a value other than the expected one, so a thread that never wrote it would be
  // noticed.
  VpnState state_at_end = VpnState::StateInitializing;
  parts_.OptimalLocationThread = [&, optimal_ended](std::shared_ptr<VeilpathEngine> engine) {
    weak_engine = engine;
    // The thread is woken by the abandoned start. The error state must already be stored at that
    // moment, as the next line reads it.
    WaitForShutdown(*engine);
    state_at_end = engine->State();
    optimal_ended->Set();
    return 0u;
  };
  parts_.ThreadRefreshCurrentStatus = nullptr;  // cannot be started

  Create();

  EXPECT_EQ(runtime_, nullptr);
  // The thread sets this event after its last write, so the plain variables it filled can be read
  // from here on.
  ASSERT_TRUE(SetWithin(optimal_ended));
  EXPECT_EQ(state_at_end, VpnState::StateError);
  EXPECT_TRUE(FreedWithin(weak_engine));
}

// The backend client is the first part made, so its exception leaves the journal empty: neither a
// connection nor a watchdog came into being.
TEST_F(EngineCoreLifecycle, ABackendClientThatCannotBeMadeFailsTheStartBeforeAnyThread) {
  parts_.CreateBackendClient = [](VeilpathEngine&) -> std::unique_ptr<IBackendClient> {
    throw VpnException(8, L"backend client: ");
  };
  const auto thread_started = NewEvent();
  parts_.OptimalLocationThread = [thread_started](std::shared_ptr<VeilpathEngine>) {
    thread_started->Set();
    return 0u;
  };
  Create();
  EXPECT_EQ(runtime_, nullptr);
  EXPECT_TRUE(journal_->Take().empty());
  // A passing run waits out the full bound, because the event is never set. It is therefore kept
  // short.
  EXPECT_FALSE(SetWithin(thread_started, Milliseconds(50)));
}

TEST_F(EngineCoreLifecycle, ErrorChangedTellsWhetherTheRefreshThreadRaisedIt) {
  const auto go = NewEvent();
  const auto done = NewEvent();
  parts_.ThreadRefreshCurrentStatus = [go, done](std::shared_ptr<VeilpathEngine> engine) {
    // Holds the refresh thread back until the recorder is installed; an error raised earlier would
    // not be recorded.
    platform::os::WaitOne(go, platform::os::kInfinite, RealClock::Instance());
    engine->SetError(VpnError::ErrorHttps, true);
    done->Set();
    return WaitForShutdown(*engine);
  };
  Create();
  ASSERT_NE(runtime_, nullptr);
  CallbackRecorder recorder;
  runtime_->InstallCallbacks(recorder.Callbacks(runtime_->SharedEngine()));
  runtime_->SetCallbacksInstalled(true);

  go->Set();
  // Waiting for the first error before raising the second fixes their order in the recorder.
  ASSERT_TRUE(SetWithin(done));
  runtime_->engine().SetError(VpnError::ErrorNoInternetConnection, true);

  // The same call gives refresh=1 on the refresh thread and refresh=0 on the test's thread. In
  // "status 0/3" the state is still 0, initialising, and 3 is the new error.
  EXPECT_EQ(recorder.Take(), (Strings{"status 0/1", "error 1 refresh=1", "status 0/3", "error 3 refresh=0"}));
}

TEST_F(EngineCoreLifecycle, RefreshesOnRequestOnlyWhileInitialisingOrFailed) {
  Create();
  ASSERT_NE(runtime_, nullptr);
  auto& engine = runtime_->engine();
  const struct {
    VpnState state;
    bool refresh;
  } cases[] = {{VpnState::StateInitializing, true},
               {VpnState::StateError, true},
               {VpnState::StateReady, false},
               {VpnState::StateConnected, false}};
  // The rows that expect a request come first, so no earlier request may still be pending when the
  // Ready and Connected rows are checked. The zero bound only looks at the event and does not wait
  // for one.
  for (const auto& row : cases) {
    SCOPED_TRACE(LogName(row.state));
    engine.SetState(row.state);
    runtime_->RefreshStatusIfIdle();
    EXPECT_EQ(SetWithin(engine.Events().RefreshStatusNow(), Milliseconds(0)), row.refresh);
  }
}

TEST_F(EngineCoreLifecycle, PingRequestsRunOnTheirOwnThread) {
  const auto pinged = NewEvent();
  std::vector<std::wstring> hosts;
  // Differs from the mode asked for below, so the comparison proves that the mode was handed over.
  PingMode mode = PingMode::kSingle;
  bool same_engine = false;
  parts_.PingThread = [&, pinged](PingRequest request) {
    // A single server arrives in the request as a list with one entry.
    for (const auto& server : request.Servers) hosts.push_back(server.HostName);
    mode = request.Mode;
    same_engine = request.Engine.get() == &runtime_->engine();
    pinged->Set();
    return 0u;
  };
  Create();
  ASSERT_NE(runtime_, nullptr);
  ServerEntry server;
  server.HostName = L"de1.example";

  EXPECT_TRUE(runtime_->PingServer(server, PingMode::kTriple));
  // The ping thread fills the plain variables before it sets the event, so they may be read only
  // after this wait.
  ASSERT_TRUE(SetWithin(pinged));
  EXPECT_NE(runtime_->engine().PingThread(), nullptr);
  EXPECT_EQ(hosts, std::vector<std::wstring>{L"de1.example"});
  EXPECT_EQ(mode, PingMode::kTriple);
  EXPECT_TRUE(same_engine);
}

// The download waits on a thread of the engine's, never on its caller's;
// callers meanwhile share it, and the first half of the shutdown ends it
// before anything is waited for.
TEST_F(EngineCoreLifecycle, ASettingsReloadRunsOnAnEngineThreadSharedByItsCallersUntilTheShutdownEndsIt) {
  Create();
  ASSERT_NE(runtime_, nullptr);
  auto& engine = runtime_->engine();
  std::atomic<int> downloads{0};
  std::atomic<std::uint32_t> download_thread{0};
  // Taken before the shutdown, because the engine drops its own reference then while the download
  // may still be waiting on the event.
  const auto shutdown = engine.Events().ServiceShutdownEvent();
  // The cast to a reference throws if the backend is not the fake, instead of giving a null
  // pointer.
  dynamic_cast<FakeBackendClient&>(*engine.Backend()).on_get_settings = [&downloads, &download_thread, shutdown] {
    ++downloads;
    download_thread = platform::os::CurrentThreadId();
    // As the transport's exchange: it ends once the shutdown event is set.
    return SetWithin(shutdown, Milliseconds(20000)) ? 12017u : 0u;
  };
  const auto first = engine.ReloadBackendSettings();
  // The first download is still blocked, so this call joins it instead of starting another. The
  // short wait below must time out, which shows that the result is still pending.
  const auto second = engine.ReloadBackendSettings();
  ASSERT_TRUE(first.valid() && second.valid());
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  journal_->Take();

  // Sets the shutdown event and disconnects, but waits for no thread. The fake download then
  // returns 12017, and both callers receive that value from one run.
  engine.BeginShutdown();
  ASSERT_EQ(first.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(first.get(), 12017u);
  EXPECT_EQ(second.get(), 12017u);
  EXPECT_EQ(downloads.load(), 1);
  EXPECT_NE(download_thread.load(), platform::os::CurrentThreadId());
  EXPECT_EQ(journal_->Take(), (Strings{"stop reason 2", "disconnect"}));
  EXPECT_TRUE(ShutdownEngineRuntime(runtime_)) << "it waited for the download's thread";
  // The shutdown disconnects again: a connect may have come since.
  EXPECT_EQ(journal_->Take(), (Strings{"stop reason 2", "disconnect", "close handles", "terminate openvpn",
                                       "stop reason 2", "disconnect", "connection destroyed"}));
}

// The callback is stored outside the engine, so the test can play the watchdog's dispatch thread
// and call it even after the engine has been freed.
TEST_F(EngineCoreLifecycle, WatchdogReportsReachTheEngineOnlyWhileItLives) {
  auto report = std::make_shared<WifiWatchdogCallback>();
  parts_.CreateWifiWatchdog = [report](VeilpathEngine&, WifiWatchdogCallback callback) {
    *report = std::move(callback);
    return std::make_unique<FakeWifiWatchdog>();
  };
  Create();
  ASSERT_NE(runtime_, nullptr);
  const WifiWatchdogEvent connected{.kind = WifiWatchdogEvent::kUnsecuredConnected, .ssid = L"cafe"};
  (*report)(connected);
  EXPECT_TRUE(runtime_->GetStatus().OnUnsecuredWifi);
  EXPECT_EQ(environment_->unsecured_wifi_notices.load(), 1);

  // The late call is a fair check only once the engine is really gone, so its end is confirmed
  // first. The callback must then do nothing: the count of notices stays at 1.
  const std::weak_ptr<VeilpathEngine> weak_engine = runtime_->SharedEngine();
  ASSERT_TRUE(ShutdownEngineRuntime(runtime_));
  ASSERT_TRUE(FreedWithin(weak_engine));
  (*report)(connected);  // a late report from a dispatch thread
  EXPECT_EQ(environment_->unsecured_wifi_notices.load(), 1);
}

}  // namespace
}  // namespace Veilpath::testing
