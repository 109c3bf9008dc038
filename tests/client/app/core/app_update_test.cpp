// The client's update worker as start-up wires it: a service that turns
// Ready, a loopback HTTPS content server (a CA and a signing key made at test
// time) with a newer signed release, the user's request, the setup's start.
#include "client/app/shared/client_messages.h"
#include "client/app/update/update_addresses.h"
#include "platform/os/utf8.h"
#include "tests/client/app/core/app_fixture.h"
#include "tests/fixtures/scoped_environment.h"
#include "tests/fixtures/signed_content.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace Veilpath::testing {
namespace {

using namespace std::chrono_literals;

class AppUpdateTest : public AppTest {
 protected:
  AppUpdateTest() {
    signer_.WritePublicKey(folder_.path() / "veilpath-sign.pub");
    properties_.Set(L"registry://LocalMachine/Veilpath/VersionBuild", std::uint32_t{4000});
    properties_.Set(L"registry://LocalMachine/Veilpath/ProgramFolder", (folder_.path() / "program").wstring());
    service_.SetClientGuid("G-7");
    const std::string port = std::to_string(content_.Port());
    PublishSigned(content_, signer_, "/tools/veilpath/veilpath.cfg",
                  UpdateConfigText(4001, "localhost:" + port + "/dl", 10));
    content_.Script("/collect", {.status = 204});
  }

  // The client with its parties at the content server; what it starts is recorded, not run.
  void StartClient() {
    ClientParts parts = Parts();
    parts.deployment = NowhereDeployment();
    parts.deployment->UpdateHost = parts.deployment->AnalyticsHost = L"localhost";
    parts.deployment->UpdatePort = parts.deployment->AnalyticsPort = content_.Port();
    parts.deployment->CaFile = platform::os::WideFromUtf8(pki_.CaFile());
    parts.public_key_file = folder_.path() / "veilpath-sign.pub";
    parts.start_program = [this](const platform::os::SpawnRequest& request) {
      const std::lock_guard lock(started_mutex_);
      started_.push_back(request.program.filename().string());
      return true;
    };
    app_ = std::make_unique<WindowlessApp>(std::move(parts));
    ASSERT_TRUE(app_->InitInstance());
  }

  // Asks for the update until the setup is fetched: a request before the offer does not count.
  bool RequestUntilTheSetupIsFetched() {
    for (int turn = 0; turn < 200; ++turn) {
      // The tray hears of the link, and sets the go event, on the UI thread.
      platform::ui::RunPendingMessages();
      EXPECT_TRUE(Execute(L"app:program_update"));
      for (const auto& request : content_.Requests()) {
        if (request.target == "/dl/quorv_veilpath_setup") return true;
      }
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  std::uint32_t WorkerResult() {
    const auto worker = app_->UpdateWorkerTask();
    EXPECT_NE(worker, nullptr);
    if (!worker || !platform::os::WaitOne(worker, 20000ms, real_).signalled()) return ~0U;
    return worker->ExitCode().value_or(~0U);
  }

  std::vector<std::string> Started() {
    const std::lock_guard lock(started_mutex_);
    return started_;
  }

  TestPki pki_;
  LoopbackServer content_{pki_.Valid()};
  TestSigner signer_;
  std::mutex started_mutex_;
  std::vector<std::string> started_;
  // The setup's private folder goes into the test's folder.
  const ScopedEnvironmentVariable tmpdir_{"TMPDIR", folder_.path().string()};
};

TEST_F(AppUpdateTest, OnceReadyTheRunEventTheConfigurationTheUploaderThenOnRequestTheSetup) {
  PublishSigned(content_, signer_, "/dl/quorv_veilpath_setup", "#!/bin/sh\nexit 0\n");
  StartClient();
  ASSERT_TRUE(RequestUntilTheSetupIsFetched());
  EXPECT_EQ(WorkerResult(), 0U);
  EXPECT_EQ(Started(), (std::vector<std::string>{"qvBugReport", "quorv_veilpath_setup"}));
  EXPECT_EQ(app_->Words().UpdatePhase.load(), kUpdateIdle);
  ASSERT_TRUE(content_.WaitForRequests(1, 10s));
  std::size_t run_events = 0;
  for (const auto& request : content_.Requests()) {
    if (!request.target.starts_with("/collect")) continue;
    ++run_events;
    EXPECT_EQ(request.target, "/collect?v=1&tid=UA-58000000-1&t=event&cid=G-7&ec=kws&ea=run&el=build%20%234000");
  }
  EXPECT_EQ(run_events, 1U);
}

TEST_F(AppUpdateTest, ATamperedSetupIsNotStarted) {
  PublishSigned(content_, signer_, "/dl/quorv_veilpath_setup", "#!/bin/sh\nexit 0\n", true);
  StartClient();
  ASSERT_TRUE(RequestUntilTheSetupIsFetched());
  EXPECT_EQ(WorkerResult(), kSignatureCheckFailed);
  EXPECT_EQ(Started(), std::vector<std::string>{"qvBugReport"});
  EXPECT_EQ(app_->Words().UpdatePhase.load(), kUpdateIdle);
}

TEST_F(AppUpdateTest, TheTraysErrorEventReachesTheCollectorWithItsNumber) {
  StartClient();
  platform::ui::SendMessage(app_->Words().TrayWindowHandle.load(), WM_KW_ERROR_EVENT, 1, 14);
  bool seen = false;
  for (int turn = 0; turn < 200 && !seen; ++turn) {
    platform::ui::RunPendingMessages();
    for (const auto& request : content_.Requests()) {
      seen = seen || request.target == "/collect?v=1&tid=UA-58000000-1&t=event&cid=G-7&ec=kws&ea=error&el=%2314";
    }
    if (!seen) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace Veilpath::testing
