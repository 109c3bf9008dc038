#include "client/app/update/update_worker.h"

#include "client/app/shared/client_messages.h"
#include "platform/os/thread.h"
#include "platform/os/virtual_clock.h"
#include "platform/os/wait.h"
#include "tests/client/app/fixtures/message_recorder.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Veilpath::testing {
namespace {

using namespace std::chrono_literals;
using Received = MessageRecorder::Received;

// Records the steps the worker takes, each with the update phase it saw.
class RecordingUpdateActions final : public UpdateActions {
 public:
  explicit RecordingUpdateActions(const ClientWords& words) : words_(words) {}

  void RemoveEarlierSetups() override { Note("earlier setups removed"); }
  void SendRunEvent() override { Note("run event"); }
  std::uint32_t DownloadUpdateConfig() override { return Note("configuration"), config_result; }
  void LaunchCrashReporter() override { Note("uploader"); }
  void StartDailyRemoteToasterTask() override { Note("daily toaster"); }
  bool IsUpdateAvailable() override {
    Note("update rule");
    if (on_update_rule) on_update_rule();
    return update_available;
  }
  std::uint32_t DownloadSetup() override { return Note("setup download"), setup_result; }
  std::uint32_t RunSetup() override { return Note("setup run"), run_result; }

  std::vector<std::string> Steps() {
    const std::lock_guard lock(mutex_);
    return steps_;
  }

  std::uint32_t config_result = 0;
  bool update_available = true;
  std::uint32_t setup_result = 0;
  std::uint32_t run_result = 0;
  std::function<void()> on_update_rule;

 private:
  void Note(const std::string& step) {
    const std::lock_guard lock(mutex_);
    const auto phase = words_.UpdatePhase.load();
    steps_.push_back(phase == kUpdateIdle ? step : step + " in phase " + std::to_string(phase));
  }

  const ClientWords& words_;
  std::mutex mutex_;
  std::vector<std::string> steps_;
};

class UpdateWorkerTest : public ::testing::Test {
 protected:
  UpdateWorkerTest() { words_.TrayWindowHandle = tray_.Handle(); }

  std::shared_ptr<platform::os::Thread> Start() {
    return platform::os::Thread::Start([this] { return UpdateWorker(words_, events_, actions_, clock_); });
  }
  static std::uint32_t Result(const std::shared_ptr<platform::os::Thread>& worker) {
    EXPECT_TRUE(platform::os::WaitOne(worker, 20000ms, platform::os::RealClock::Instance()).signalled());
    return worker->ExitCode().value_or(~0U);
  }
  // The worker blocks in its `count`th timed wait.
  bool InWait(std::size_t count) {
    for (int turn = 0; turn < 4000; ++turn) {
      if (clock_.TimedWaits().size() >= count && clock_.BlockedThreads() >= 1) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  // Runs the posted messages until the tray has the offer.
  bool Offered() {
    for (int turn = 0; turn < 2000; ++turn) {
      if (!tray_.Of(WM_KW_UPDATE_AVAILABLE).empty()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  ClientWords words_;
  UpdateWorkerEvents events_{platform::os::Event::Create(platform::os::ResetMode::kAuto, false),
                             platform::os::Event::Create(platform::os::ResetMode::kManual, false),
                             platform::os::Event::Create(platform::os::ResetMode::kAuto, false)};
  RecordingUpdateActions actions_{words_};
  platform::os::VirtualClock clock_{platform::os::VirtualClock::Mode::kManual};
  MessageRecorder tray_;
  MessageRecorder main_;
};

TEST_F(UpdateWorkerTest, AStopBeforeTheGoEndsItWithNothingDoneButTheCleanUp) {
  events_.stop->Set();
  EXPECT_EQ(Result(Start()), 0U);
  events_.go->Set();
  EXPECT_EQ(Result(Start()), 0U) << "the stop wins when both are set";
  EXPECT_EQ(actions_.Steps(), (std::vector<std::string>{"earlier setups removed", "earlier setups removed"}));
  EXPECT_FALSE(words_.RunEventSent.load());
}

TEST_F(UpdateWorkerTest, TheRunEventGoesOnceAProcessAndAFailedConfigurationEndsTheWork) {
  actions_.config_result = 12029;
  events_.go->Set();
  EXPECT_EQ(Result(Start()), 12029U);
  events_.go->Set();
  EXPECT_EQ(Result(Start()), 12029U);
  EXPECT_EQ(actions_.Steps(), (std::vector<std::string>{"earlier setups removed", "run event", "configuration",
                                                        "earlier setups removed", "configuration"}));
  EXPECT_TRUE(words_.RunEventSent.load());
}

TEST_F(UpdateWorkerTest, WithoutANewerReleaseNothingIsOffered) {
  actions_.update_available = false;
  events_.go->Set();
  EXPECT_EQ(Result(Start()), 0U);
  EXPECT_EQ(actions_.Steps(), (std::vector<std::string>{"earlier setups removed", "run event", "configuration",
                                                        "uploader", "daily toaster", "update rule"}));
  EXPECT_TRUE(tray_.Of(WM_KW_UPDATE_AVAILABLE).empty());
}

TEST_F(UpdateWorkerTest, TheOfferWaitsForTheTrayFiveSecondsAtATimeOnTheStopEvent) {
  words_.TrayWindowHandle = 0;
  events_.go->Set();
  const auto worker = Start();
  for (std::size_t poll = 1; poll <= 2; ++poll) {
    ASSERT_TRUE(InWait(poll));
    clock_.Advance(5000ms);
  }
  ASSERT_TRUE(InWait(3));
  clock_.Advance(2000ms);  // 12 s without a tray
  words_.TrayWindowHandle = tray_.Handle();
  EXPECT_TRUE(tray_.Of(WM_KW_UPDATE_AVAILABLE).empty());
  clock_.Advance(3000ms);
  ASSERT_TRUE(Offered());
  EXPECT_EQ(clock_.TimedWaits(), (std::vector<platform::os::Milliseconds>{5000ms, 5000ms, 5000ms}));
  events_.stop->Set();
  EXPECT_EQ(Result(worker), 0U);
  EXPECT_EQ(tray_.Of(WM_KW_UPDATE_AVAILABLE), (std::vector<Received>{{WM_KW_UPDATE_AVAILABLE, 0, 0}}));
}

TEST_F(UpdateWorkerTest, ARequestMadeBeforeTheOfferDoesNotStartTheDownload) {
  // The user asks while the worker still fetches the configuration.
  actions_.on_update_rule = [this] { events_.update_requested->Set(); };
  events_.go->Set();
  const auto worker = Start();
  ASSERT_TRUE(Offered());
  events_.stop->Set();
  EXPECT_EQ(Result(worker), 0U);
  EXPECT_EQ(actions_.Steps().back(), "update rule");
}

TEST_F(UpdateWorkerTest, AnAcceptedOfferDownloadsRunsTheSetupAndClosesTheMainWindowLast) {
  words_.MainWindowHandle = main_.Handle();
  actions_.run_result = 0;
  events_.go->Set();
  const auto worker = Start();
  ASSERT_TRUE(Offered());
  events_.update_requested->Set();
  EXPECT_EQ(Result(worker), 0U);
  const auto steps = actions_.Steps();
  EXPECT_EQ(std::vector<std::string>(steps.end() - 2, steps.end()),
            (std::vector<std::string>{"setup download in phase 1", "setup run in phase 2"}));
  EXPECT_EQ(words_.UpdatePhase.load(), kUpdateIdle);
  platform::ui::RunPendingMessages();
  EXPECT_EQ(main_.received, (std::vector<Received>{{WM_KW_UPDATE_PHASE, 0, 0},
                                                   {WM_KW_UPDATE_PHASE, 0, 0},
                                                   {WM_KW_UPDATE_PHASE, 0, 0},
                                                   {platform::ui::message::kClose, 0, 0}}));
  EXPECT_EQ(tray_.Of(WM_KW_UPDATE_PHASE).size(), 3U) << "the tray's menu states follow each phase";
  EXPECT_TRUE(tray_.Of(WM_KW_ERROR_EVENT).empty());
}

TEST_F(UpdateWorkerTest, AFailedSetupDownloadTellsTheTrayRunsNothingAndStillClosesTheMainWindow) {
  words_.MainWindowHandle = main_.Handle();
  actions_.setup_result = 123456789;
  events_.go->Set();
  const auto worker = Start();
  ASSERT_TRUE(Offered());
  events_.update_requested->Set();
  EXPECT_EQ(Result(worker), 123456789U);
  EXPECT_EQ(actions_.Steps().back(), "setup download in phase 1");
  EXPECT_EQ(tray_.Of(WM_KW_ERROR_EVENT), (std::vector<Received>{{WM_KW_ERROR_EVENT, 0, 18}}));
  EXPECT_EQ(main_.received,
            (std::vector<Received>{
                {WM_KW_UPDATE_PHASE, 0, 0}, {WM_KW_UPDATE_PHASE, 0, 0}, {platform::ui::message::kClose, 0, 0}}));
}

}  // namespace
}  // namespace Veilpath::testing
