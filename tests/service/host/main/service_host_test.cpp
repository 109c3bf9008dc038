/*
 * Takes a service host through its life, from init through start to stop, and checks the order of
 * events rather than only the results. Most tests call the three steps directly; one runs them
 * through the service framework and ends it with a signal. Waits of the host are driven by a
 * manual clock, so a test first waits until a thread is blocked on it and then advances it.
 * Journal entries, recorded notifications and attempts to open a session show what happened.
 */
#include "kzr/base/service_framework.h"
#include "service/host/environment/oem_build_kind.h"
#include "tests/service/host/main/service_host_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <future>
#include <mutex>

namespace Veilpath::testing {
namespace {

using std::chrono::milliseconds;

bool Has(const std::vector<std::string>& entries, const std::string& entry) {
  return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

bool HasStopping(const std::vector<std::wstring>& lines) {
  return std::find(lines.begin(), lines.end(), L"stopping") != lines.end();
}

class ServiceHostTest : public ServiceHostFixture {};

TEST_F(ServiceHostTest, InitialiseWaitsASecondThenBuildsTheEngineAndASecondOneGives1247) {
  auto parts = Parts();
  parts.EngineStartDelay = milliseconds(1000);
  auto& host = MakeHost(std::move(parts));
  // Init blocks on the manual clock until the test advances it, so it needs a thread of its own.
  auto init = std::async(std::launch::async, [&] { return host.OnServiceInit(); });
  ASSERT_TRUE(clock_->WaitForBlockedThreads(1, milliseconds(5000)));
  EXPECT_EQ(clock_->TimedWaits(), std::vector<milliseconds>{milliseconds(1000)});
  EXPECT_FALSE(host.Slot().HasEngine());
  clock_->Advance(milliseconds(1000));
  ASSERT_TRUE(init.get());
  EXPECT_TRUE(host.Slot().HasEngine());
  // The crash handler comes first in the journal, so a crash during the rest of init would already
  // be covered.
  EXPECT_EQ(journal_->Take().front(), "crash handler data/dumps");
  EXPECT_EQ(std::filesystem::status(data_ / "dumps").permissions(), std::filesystem::perms(0700));

  // Again: the endpoint is taken, and the engine is never built twice.
  auto again = std::async(std::launch::async, [&] { return host.InstallEngine(); });
  ASSERT_TRUE(clock_->WaitForBlockedThreads(1, milliseconds(5000)));
  clock_->Advance(milliseconds(1000));
  EXPECT_EQ(again.get(), 1247U);
  // Nobody advances the clock during this call, so a second init that waited out the start delay
  // would hang the test here.
  EXPECT_FALSE(host.OnServiceInit());
  EXPECT_FALSE(Has(journal_->Take(), "engine built"));

  EXPECT_EQ(host.OnServiceStart(), 0U);
  std::unique_ptr<ipc::ServiceSession> session;
  // OpenSession returns an error code, which is false on success: ASSERT_FALSE means that the
  // session opened, and EXPECT_TRUE in other tests means that it was refused.
  ASSERT_FALSE(OpenSession(session)) << "the first server still serves";
  auto status = ipc::ZeroRecord<ipc::ServiceStatusRecord>();
  EXPECT_EQ(session->GetServiceStatus(status).result, 0U);
}

TEST_F(ServiceHostTest, ANewListIsToldToTheClientAndWhatItFreedGoesBack) {
  auto parts = Parts();
  std::atomic<int> returned{0};
  parts.ReturnFreedMemory = [&returned] { ++returned; };
  auto& host = MakeHost(std::move(parts));
  ASSERT_TRUE(host.OnServiceInit());
  host.Slot().Engine()->SetServerList(ServerList(3));
  EXPECT_EQ(returned.load(), 1);
  EXPECT_EQ(recorder_.TakeAtLeast(1, milliseconds(20000)), std::vector<std::wstring>{L"list changed"});
  // A state change reaches the same engine but must not trigger the return of memory, so the count
  // stays at 1.
  host.Slot().Engine()->SetState(VpnState::StateReady);
  EXPECT_EQ(returned.load(), 1) << "only a new list";
}

TEST_F(ServiceHostTest, AnUnusableEndpointFailsInitialiseBeforeAnEngineIsBuilt) {
  // A regular file where a folder is needed makes it impossible to create the endpoint below it.
  WriteText(temp_.path() / "run", "a file where the endpoint's folder should be");
  auto& host = MakeHost();
  EXPECT_FALSE(host.OnServiceInit());
  EXPECT_FALSE(host.Slot().HasEngine());
  const auto journal = journal_->Take();
  EXPECT_FALSE(Has(journal, "engine built"));
  // Recovery must come after the endpoint has been claimed, since it could otherwise disturb an
  // instance that is already running.
  EXPECT_FALSE(Has(journal, "recover")) << "another instance may own the machine";
}

// The first connect is held on its way into the engine until the engine's
// shutdown begins (or 300 ms have passed, within the session's call limit):
// a stop that began while a call was inside would show as a connect after the
// shutdown's first step.
TEST_F(ServiceHostTest, NoCallIsServedBeforeStartAndNoneReachesTheEngineOnceStopBegan) {
  auto& host = MakeHost();
  ASSERT_TRUE(host.OnServiceInit());
  EXPECT_TRUE(Has(journal_->Take(), "engine built"));
  std::promise<void> entering;
  std::once_flag first_call;
  ConnectionOf(*host.Slot().Engine()).before_connect = [&](std::int32_t) {
    // Later connects pass through the same hook, and setting the promise a second time would
    // throw.
    std::call_once(first_call, [&] {
      entering.set_value();
      journal_->WaitFor("stop reason 2", milliseconds(300));
    });
  };
  std::unique_ptr<ipc::ServiceSession> session;
  EXPECT_TRUE(OpenSession(session)) << "the listen thread is held back until start";

  ASSERT_EQ(host.OnServiceStart(), 0U);
  ASSERT_FALSE(OpenSession(session));
  std::vector<std::uint32_t> results;
  // Calls without pause until the transport fails, so that some calls are likely to arrive at each
  // stage of the stop. A refused call only adds its result; the loop ends when the connection is
  // closed.
  std::thread caller([&] {
    for (;;) {
      const auto outcome = session->ConnectToServer(1);
      if (outcome.error) return;  // the server closed the connection
      results.push_back(outcome.result);
    }
  });
  // Stop must not begin until the first call is inside the engine, or the case under test would
  // not arise.
  ASSERT_EQ(entering.get_future().wait_for(milliseconds(5000)), std::future_status::ready);
  EXPECT_TRUE(host.OnServiceStop());
  // Only the caller thread writes `results`, without a lock, so the vector may be read only after
  // this join.
  caller.join();

  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results.front(), 0U) << "the call inside the engine was served";
  // After the first call, each one that still got a reply must have been refused with 21. Skipping
  // the first element is valid because the list was checked for being non-empty.
  EXPECT_TRUE(std::all_of(results.begin() + 1, results.end(), [](std::uint32_t r) { return r == 21; }));
  const auto journal = journal_->Take();
  const auto stop = std::find(journal.begin(), journal.end(), "stop reason 2");
  ASSERT_NE(stop, journal.end());
  // Counts from the shutdown's first step onward; the connect that was let in earlier may stand
  // before it.
  EXPECT_EQ(std::count(stop, journal.end(), "connect 1"), 0) << "a call reached the engine during its shutdown";
  EXPECT_NE(std::find(stop, journal.end(), "disconnect"), journal.end()) << "the attempt it started was ended";
  EXPECT_TRUE(HasStopping(recorder_.TakeAtLeast(1, milliseconds(2000))));
  EXPECT_TRUE(OpenSession(session)) << "nothing listens any more";
}

TEST_F(ServiceHostTest, StopWithoutAnEngineStillTellsTheClientAndClosesTheServer) {
  auto parts = Parts();
  // A weak pointer shows whether the environment was released without keeping it alive itself.
  std::weak_ptr<IVeilpath> environment;
  parts.CreateEngine = [&](std::shared_ptr<IVeilpath> given) {
    environment = given;
    auto failing = engine_parts_;
    failing.ThreadRefreshCurrentStatus = nullptr;  // its start fails
    return CreateEngineRuntime(std::move(given), failing);
  };
  auto& host = MakeHost(std::move(parts));
  EXPECT_FALSE(host.OnServiceInit());
  EXPECT_TRUE(environment.expired()) << "the environment of an engine that was never built is freed";

  // Stop returns false because there was no engine to shut down, yet it still has to notify the
  // client and close the server.
  EXPECT_FALSE(host.OnServiceStop());
  EXPECT_TRUE(HasStopping(recorder_.TakeAtLeast(1, milliseconds(2000))));
  std::unique_ptr<ipc::ServiceSession> session;
  EXPECT_TRUE(OpenSession(session));
}

TEST_F(ServiceHostTest, AnEngineThreadThatOutlivesAFailedShutdownStillHasItsEnvironment) {
  const auto release = platform::os::Event::Create(platform::os::ResetMode::kManual, false);
  std::promise<std::wstring> folder_after_stop;
  // This engine thread stays blocked until the test releases it, which happens only after stop has
  // returned. It then asks for the environment, which must still be there and still know its data
  // folder.
  engine_parts_.ThreadRefreshCurrentStatus = [&, release](std::shared_ptr<VeilpathEngine>) {
    platform::os::WaitOne(release, platform::os::kInfinite, platform::os::RealClock::Instance());
    std::wstring folder;
    Environment()->GetFolder(L"DataFolder", folder);
    folder_after_stop.set_value(folder);
    return 0U;
  };
  auto& host = MakeHost();
  ASSERT_TRUE(host.OnServiceInit());
  ASSERT_EQ(host.OnServiceStart(), 0U);
  EXPECT_TRUE(host.OnServiceStop()) << "an engine was there";
  release->Set();
  auto folder = folder_after_stop.get_future();
  ASSERT_EQ(folder.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(folder.get(), data_.wstring() + L"/");
}

TEST_F(ServiceHostTest, StopCancelsAReportInFlightAndJoinsTheWorker) {
  auto parts = Parts();
  std::promise<void> sending;
  std::atomic<bool> cancelled{false};
  parts.SendReport = [&](std::int32_t, const std::string&, std::shared_ptr<platform::os::Event> cancel) {
    sending.set_value();
    // Waits without a limit on the real clock, so only the cancel event can end the report. If
    // stop did not set it, the worker could never be joined.
    platform::os::WaitOne(cancel, platform::os::kInfinite, platform::os::RealClock::Instance());
    cancelled = true;
  };
  auto& host = MakeHost(std::move(parts));
  ASSERT_TRUE(host.OnServiceInit());
  ASSERT_EQ(host.OnServiceStart(), 0U);
  // The worker's first report is due after 30 minutes. Once it is seen waiting, the clock can be
  // moved past that point.
  ASSERT_TRUE(clock_->WaitForBlockedThreads(1, milliseconds(5000)));
  EXPECT_EQ(clock_->TimedWaits().back(), std::chrono::minutes(30));
  clock_->Advance(std::chrono::minutes(30));
  sending.get_future().wait();

  EXPECT_TRUE(host.OnServiceStop());
  EXPECT_TRUE(cancelled) << "stop returned only once the worker had ended";
  EXPECT_FALSE(host.Slot().HasEngine());
}

// With both words present the start kind is kTolu while the environment's kind is kQd, so the two
// look-ups differ in order. "QD_BUILD" gives kOther in both, which shows that the match depends on
// case.
TEST_F(ServiceHostTest, TheStartKindTriesThePartnerWordsInItsOwnOrder) {
  const struct {
    const wchar_t* spec_build;
    std::int32_t start_kind;
    std::int32_t environment_kind;
  } cases[] = {
      {L"", OemBuildKind::kNone, OemBuildKind::kNone},
      {L"qd_build tolu_build", OemBuildKind::kTolu, OemBuildKind::kQd},
      {L"QD_BUILD", OemBuildKind::kOther, OemBuildKind::kOther},
  };
  for (const auto& c : cases) {
    SetRegistry(PropertyUri::kSpecBuild, c.spec_build);
    auto& host = MakeHost();
    ASSERT_TRUE(host.OnServiceInit());
    EXPECT_EQ(host.OnServiceStart(), 0U);
    EXPECT_EQ(host.StartKind(), c.start_kind) << std::wstring(c.spec_build);
    EXPECT_EQ(Environment()->GetOemBuildKind(), c.environment_kind) << std::wstring(c.spec_build);
    EXPECT_TRUE(host.OnServiceStop());
    // Frees the endpoint before the next round; MakeHost would otherwise build its new host while
    // the old one still existed.
    host_.reset();
  }
}

TEST_F(ServiceHostTest, APartnerBuildWithoutADataFolderRunsNoWorker) {
  SetRegistry(PropertyUri::kSpecBuild, L"tolu_build");
  SetRegistry(PropertyUri::kDataFolder, L"");
  auto& host = MakeHost();
  ASSERT_TRUE(host.OnServiceInit());
  EXPECT_FALSE(Has(journal_->Take(), "crash handler data/dumps")) << "no data folder, no dumps";
  EXPECT_EQ(host.OnServiceStart(), 0U);
  EXPECT_EQ(host.StartKind(), OemBuildKind::kTolu);
  // Gives a worker that was started by mistake time to reach its first wait, which would then show
  // up in TimedWaits.
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_TRUE(clock_->TimedWaits().empty()) << "the worker would wait 30 minutes first";
}

TEST_F(ServiceHostTest, TheEntryRunsTheServiceThroughTheFrameworkUntilSigterm) {
  const ScopedEnvironmentVariable root("VEILPATH_ROOT", temp_.path().string());
  SetRegistry(PropertyUri::kSpecBuild, L"larko_build");
  auto& host = MakeHost();
  std::promise<pid_t> service_thread;
  std::promise<std::uint32_t> controls;
  auto result = std::async(std::launch::async, [&] {
    // tgkill needs the kernel's thread id, which std::thread::id does not give.
    service_thread.set_value(static_cast<pid_t>(::syscall(SYS_gettid)));
    return ServiceMainEntry(host);
  });
  const pid_t thread = service_thread.get_future().get();
  // Polls for up to 5000 x 1 ms, because the framework starts the service on another thread and
  // the test has no event to wait for.
  for (int tries = 0; tries < 5000 && kzr::base::ServiceControlsAccepted(kServiceName) != 5; ++tries) {
    std::this_thread::sleep_for(milliseconds(1));
  }
  EXPECT_EQ(kzr::base::ServiceControlsAccepted(kServiceName), 5U) << "stop and, for partner build 5, shutdown";
  std::unique_ptr<ipc::ServiceSession> session;
  EXPECT_FALSE(OpenSession(session));

  // SIGTERM to the service's thread alone: only it blocks the signal.
  ASSERT_EQ(::syscall(SYS_tgkill, ::getpid(), thread, SIGTERM), 0);
  ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(result.get(), 0);
  EXPECT_TRUE(HasStopping(recorder_.TakeAtLeast(1, milliseconds(2000))));
  // Once the service has ended it must accept no controls at all.
  EXPECT_EQ(kzr::base::ServiceControlsAccepted(kServiceName), 0U);
}

TEST_F(ServiceHostTest, DumpsGoOnlyIntoAnAbsoluteDataFolder) {
  const struct {
    const wchar_t* data_folder;
    bool installed;
  } cases[] = {{L"", false}, {L"relative/data", false}};
  for (const auto& c : cases) {
    SetRegistry(PropertyUri::kDataFolder, c.data_folder);
    MakeHost().PrepareDumpFolder();
    // An empty journal means that no crash handler was installed, as both rows expect.
    EXPECT_EQ(journal_->Take().empty(), !c.installed) << std::wstring(c.data_folder);
  }
  // A relative folder would have been created below the working directory of the test.
  EXPECT_FALSE(std::filesystem::exists("relative"));
}

}  // namespace
}  // namespace Veilpath::testing
