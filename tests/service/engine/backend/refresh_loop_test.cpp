/*
 * Runs the engine's refresh thread against a client with scripted results and checks what it does
 * between passes: how long it waits, when it asks again, which status it sets and when it ends. A
 * manual clock records each timed wait, and the thread stays in it until the test advances the
 * clock or sets an event. Since a new wait begins only after a pass has ended, reaching the next
 * wait is also the signal that the results of that pass can be read.
 */
#include "service/engine/backend/refresh_loop.h"

#include "platform/os/virtual_clock.h"
#include "platform/os/wait.h"
#include "service/engine/core/environment.h"
#include "service/engine/core/veilpath_engine.h"
#include "service/engine/transport/backend_transport.h"
#include "tests/service/engine/backend/backend_fakes.h"
#include "tests/service/engine/common/log_fixture.h"
#include "tests/service/engine/core/engine_fakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Veilpath::testing {
namespace {

using std::chrono::seconds;
using Waits = std::vector<platform::os::Milliseconds>;

// A back-end client whose initialisation requests give scripted results,
// the last one repeating.
class ScriptedResultsClient final : public IBackendClient {
 public:
  // Needs at least one result, because each request reads the front of the queue.
  explicit ScriptedResultsClient(std::vector<std::uint32_t> results) : results_(results.begin(), results.end()) {}

  std::uint32_t getInitializationInfo() override {
    const std::lock_guard lock(mutex_);
    ++calls_;
    const std::uint32_t result = results_.front();
    // The last result stays in the queue: a script of 900001, 0 gives 900001, then 0 for as long
    // as it is asked.
    if (results_.size() > 1) results_.pop_front();
    return result;
  }
  int Calls() const {
    const std::lock_guard lock(mutex_);
    return calls_;
  }
  ClientIdentityRecord GetIdentity() override { return {}; }
  std::uint32_t getSettings() override { return 0; }
  std::uint32_t getConfig() override { return 0; }
  std::uint32_t getStatus(StatusRequestKind /*kind*/) override { return 0; }
  std::wstring GetBackendHost() override { return L"localhost"; }
  std::string StatusText() override { return {}; }
  void ClearCachedRequest() override {}

 private:
  // Requests come from the refresh thread while the test reads the count.
  mutable std::mutex mutex_;
  std::deque<std::uint32_t> results_;
  int calls_ = 0;
};

// The refresh thread of an engine whose back end gives scripted results, on
// a manual virtual clock; the DNS proxy is a loopback server without answers.
// The log is real.
class BackendRefreshLoop : public LogTest {
 protected:
  // `before_refresh` runs after the engine started, before its refresh thread.
  void Start(std::vector<std::uint32_t> results, bool installation_complete = true,
             const std::function<void()>& before_refresh = {}) {
    SetEnvironment(settings_);
    auto config = std::make_shared<BackendConfig>();
    config->Remote.DnsProxyHost = L"127.0.0.1";
    config->Remote.Transport.plain_port = proxy_.Port();
    config->Setup.CheckInstallFiles = [installation_complete] { return installation_complete; };
    // Runs on the refresh thread. Setting the shutdown event from inside it places the stop
    // exactly between the adapters and the first pass, with no race against the test.
    config->Setup.DisableTapAdapters = [this] {
      ++tap_disabled_;
      if (stop_when_tap_disabled_) engine_->Events().ServiceShutdownEvent()->Set();
    };
    config_ = config;
    EngineParts parts;
    parts.CreateBackendClient = [results](VeilpathEngine&) -> std::unique_ptr<IBackendClient> {
      return std::make_unique<ScriptedResultsClient>(results);
    };
    parts.OptimalLocationThread = [](std::shared_ptr<VeilpathEngine> engine) { return WaitForShutdown(*engine); };
    // Holds a share of the configuration, because the loop receives it by reference and uses it
    // for as long as it runs.
    parts.ThreadRefreshCurrentStatus = [config](std::shared_ptr<VeilpathEngine> engine) {
      return ThreadRefreshCurrentStatus(std::move(engine), *config);
    };
    parts.Clock = clock_;
    engine_ = VeilpathEngine::Create(std::move(parts));
    engine_->Start();
    if (before_refresh) before_refresh();
    // Started last, so that whatever the hook did is in place before the loop takes its first
    // step.
    engine_->StartRefreshThread();
  }

  void TearDown() override {
    // Null when the test has already stopped the engine and dropped it, in which case there is
    // nothing left to shut down.
    if (engine_) {
      EXPECT_TRUE(engine_->Shutdown());
    }
    SetEnvironment(nullptr);
    LogTest::TearDown();
  }

  // Checks each expected wait as the thread begins it, then lets it pass.
  void ExpectWaits(const Waits& expected) {
    for (std::size_t i = 0; i < expected.size(); ++i) {
      ASSERT_TRUE(TimedWaitsReach(*clock_, i + 1)) << "wait " << i;
      ASSERT_EQ(clock_->TimedWaits()[i], expected[i]) << "wait " << i;
      // Advancing only after the wait has begun, and by exactly its length, ends this wait and
      // leaves the next one untouched.
      clock_->Advance(expected[i]);
    }
    // One more wait must begin, which shows that the work after the last expected one is finished.
    // It stays pending, so the caller can read counts and status while the thread stands still. An
    // empty list therefore means: wait for the first pass to end.
    ASSERT_TRUE(TimedWaitsReach(*clock_, expected.size() + 1));
  }

  int Calls() const { return dynamic_cast<ScriptedResultsClient&>(*engine_->Backend()).Calls(); }

  // How many time-stamped lines of the log have exactly this text.
  std::ptrdiff_t TimesLogged(const std::wstring& text) const {
    // Reads the file again on each call, so the count includes lines written since the last one.
    const auto lines = ReadLines(LogPath());
    return std::count_if(lines.begin(), lines.end(), [&](const std::wstring& line) { return Body(line) == text; });
  }

  bool RefreshThreadEnded() const {
    // A bound in real time, as the virtual clock does not move while the test waits.
    return platform::os::WaitOne(engine_->RefreshThread(), platform::os::Milliseconds(5000),
                                 platform::os::RealClock::Instance())
        .signalled();
  }

  LoopbackServer proxy_;
  std::shared_ptr<FakeEnvironment> settings_ = std::make_shared<FakeEnvironment>();
  std::shared_ptr<platform::os::VirtualClock> clock_ =
      std::make_shared<platform::os::VirtualClock>(platform::os::VirtualClock::Mode::kManual);
  std::shared_ptr<const BackendConfig> config_;
  std::shared_ptr<VeilpathEngine> engine_;
  // Atomic because the refresh thread counts and the test reads.
  std::atomic<int> tap_disabled_{0};
  // Has to be set before Start, since the callback reads it on the refresh thread.
  bool stop_when_tap_disabled_ = false;
};

struct WaitRow {
  const char* name;
  std::vector<std::uint32_t> results;
  Waits waits;  // in order, as the loop begins them
  int calls;    // requests made once the waits have passed
  VpnState state;
  VpnError error;
};

TEST_F(BackendRefreshLoop, WaitsFollowTheResultsOfThePasses) {
  // The delay doubles from 20 s up to 640 s, so seven waits in the second row mean 1 + 7 = 8
  // requests. Hourly wake-ups do not all ask again: after a good pass or a config file failure
  // three pass without a request and the fourth makes one, so five waits give 2 requests. In the
  // first row the passed hour adds none to the four requests before it.
  const std::vector<WaitRow> rows{
      {"unparsable answers back off, a success resets",
       {900001, 900001, 900001, 0},
       {seconds(20), seconds(40), seconds(80), seconds(3600)},
       4,
       VpnState::StateReady,
       VpnError::ErrorNone},
      {"back-off stops doubling at 640 s",
       {900002},
       {seconds(20), seconds(40), seconds(80), seconds(160), seconds(320), seconds(640), seconds(640)},
       8,
       VpnState::StateError,
       VpnError::ErrorZeroLengthDataFromBackend},
      {"name not resolved retries every 10 s",
       {12007},
       {seconds(10), seconds(10)},
       3,
       VpnState::StateError,
       VpnError::ErrorNoInternetConnection},
      {"a good pass downloads again at the fourth hourly wake-up",
       {0},
       {seconds(3600), seconds(3600), seconds(3600), seconds(3600), seconds(3600)},
       2,
       VpnState::StateReady,
       VpnError::ErrorNone},
      {"a config file failure retries hourly after four hours",
       {900013, 0},
       {seconds(3600), seconds(3600), seconds(3600), seconds(3600), seconds(3600)},
       2,
       VpnState::StateReady,
       VpnError::ErrorNone},
      {"any other code is an HTTPS error with 10 s retries",
       {12029},
       {seconds(10)},
       2,
       VpnState::StateError,
       VpnError::ErrorHttps},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A new clock for each row starts with no recorded waits, so the indexes in ExpectWaits begin
    // at 0 again. It must be in place before Start hands it to the engine.
    clock_ = std::make_shared<platform::os::VirtualClock>(platform::os::VirtualClock::Mode::kManual);
    Start(row.results);
    ExpectWaits(row.waits);
    EXPECT_EQ(Calls(), row.calls);
    EXPECT_EQ(engine_->GetStatus().State, row.state);
    EXPECT_EQ(engine_->GetStatus().Error, row.error);
    EXPECT_TRUE(engine_->Shutdown());
    // Dropped after its shutdown, so that the next row builds a new engine and the tear-down does
    // not stop this one twice.
    engine_.reset();
  }
}

TEST_F(BackendRefreshLoop, UntrustedCertificateFlagsMakeTheNextWaitHourly) {
  // The request result is the same in all rows and would give a 10 s retry, so the flags alone
  // make the difference.
  const std::vector<std::pair<std::uint32_t, Waits>> rows{
      {8, {seconds(3600)}},   // INVALID_CA
      {32, {seconds(3600)}},  // CERT_DATE_INVALID
      {16, {seconds(10)}},    // CERT_CN_INVALID: the usual retry
  };
  for (const auto& [flags, waits] : rows) {
    SCOPED_TRACE(flags);
    clock_ = std::make_shared<platform::os::VirtualClock>(platform::os::VirtualClock::Mode::kManual);
    // Set before the thread starts, so that its first failed pass already finds them.
    ExchangeSecureFailureFlags(flags);
    Start({12029});
    ASSERT_TRUE(TimedWaitsReach(*clock_, 1));
    EXPECT_EQ(clock_->TimedWaits(), waits);
    EXPECT_EQ(SecureFailureFlags(), 0u);  // read and reset
    EXPECT_TRUE(engine_->Shutdown());
    engine_.reset();
  }
}

TEST_F(BackendRefreshLoop, RefreshStatusNowStartsAPassAtOnce) {
  Start({0});
  // Returns once the first pass is over and the hourly wait has begun, so the event below
  // interrupts that wait and not the pass.
  ExpectWaits({});
  engine_->Events().RefreshStatusNow()->Set();
  // The clock was never advanced, so a second wait can begin only because the event ended the
  // first. The pass it starts makes a request without waiting for the fourth hour.
  ASSERT_TRUE(TimedWaitsReach(*clock_, 2));
  EXPECT_EQ(Calls(), 2);
}

TEST_F(BackendRefreshLoop, UnavailableInLocationEndsTheLoopInError) {
  Start({900016});
  ASSERT_TRUE(RefreshThreadEnded());
  EXPECT_EQ(engine_->RefreshThread()->ExitCode(), 900016u);
  EXPECT_EQ(engine_->GetStatus().State, VpnState::StateError);
  // The thread is gone, so the event that would otherwise start a pass has no effect.
  engine_->Events().RefreshStatusNow()->Set();
  EXPECT_EQ(Calls(), 1);
  EXPECT_TRUE(clock_->TimedWaits().empty());
}

TEST_F(BackendRefreshLoop, MissingInstallationFilesEndTheLoopBeforeAnyRequest) {
  Start({0}, false);
  ASSERT_TRUE(RefreshThreadEnded());
  EXPECT_EQ(engine_->RefreshThread()->ExitCode(), 900010u);
  EXPECT_EQ(Calls(), 0);
  // The check of the files comes before the adapters are touched.
  EXPECT_EQ(tap_disabled_.load(), 0);
  EXPECT_EQ(engine_->GetStatus().State, VpnState::StateError);
  EXPECT_EQ(engine_->GetStatus().Error, VpnError::ErrorMissingOpenVpnFiles);
  EXPECT_EQ(TimesLogged(L"Veilpath directory or file is missing, 900010"), 1);
}

TEST_F(BackendRefreshLoop, StopDuringTheStartEndsBeforeAnyRequest) {
  // Stopped before the thread runs: not even the adapters are touched.
  Start({0}, true, [this] { engine_->Events().ServiceShutdownEvent()->Set(); });
  ASSERT_TRUE(RefreshThreadEnded());
  EXPECT_EQ(engine_->RefreshThread()->ExitCode(), 0u);
  EXPECT_EQ(Calls(), 0);
  // The count runs on through both halves of this test, so 0 here is what lets the 1 below stand
  // for the second half alone.
  EXPECT_EQ(tap_disabled_.load(), 0);
  engine_.reset();  // already stopped

  // Stopped while the adapters are disabled: no pass follows.
  stop_when_tap_disabled_ = true;
  Start({0});
  ASSERT_TRUE(RefreshThreadEnded());
  EXPECT_EQ(Calls(), 0);
  EXPECT_EQ(tap_disabled_.load(), 1);
  engine_.reset();
}

TEST_F(BackendRefreshLoop, StartUpSleepEndsOnShutdown) {
  // Set before Start because the loop reads it on its way to the first pass; the value is in
  // seconds.
  settings_->SetIntSetting(SettingId::WaitAfterServiceStarted, 600);
  Start({0});
  ASSERT_TRUE(TimedWaitsReach(*clock_, 1));
  EXPECT_EQ(clock_->TimedWaits()[0], seconds(600));
  // The adapters are dealt with before the sleep, not after it.
  EXPECT_EQ(tap_disabled_.load(), 1);
  EXPECT_TRUE(engine_->Shutdown());  // within its bound although no virtual time passes
  engine_.reset();
}

TEST_F(BackendRefreshLoop, RepeatedFailuresGoQuietUntilAGoodPass) {
  const std::wstring failure = L"license information and list of servers download failed, error: 900001";
  // Four identical failures: the status a pass starts from repeats from the
  // third pass on, and the thread is silent from then.
  Start({900001, 900001, 900001, 900001, 0, 900001});
  // Four failures back off as 20, 40, 80 and 160 s; the fifth pass is the good one and its wait is
  // still pending on return.
  ExpectWaits({seconds(20), seconds(40), seconds(80), seconds(160)});
  EXPECT_EQ(engine_->GetStatus().State, VpnState::StateReady);
  // Written by passes one and two; three and four stayed silent.
  EXPECT_EQ(TimesLogged(failure), 2);

  // After the good pass the next failure is written again.
  engine_->Events().RefreshStatusNow()->Set();
  // Wait five was the hour after the good pass, cut short by the event; wait six follows the new
  // failure, so its log line has been written by now.
  ASSERT_TRUE(TimedWaitsReach(*clock_, 6));
  EXPECT_EQ(Calls(), 6);
  EXPECT_EQ(TimesLogged(failure), 3);
}

}  // namespace
}  // namespace Veilpath::testing
