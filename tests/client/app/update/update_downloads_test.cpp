// The update's downloads from a loopback HTTPS server whose certificate a CA
// made at test time signed, with files signed by a key made at test time, and
// the stand-in setup started as a real process.
#include "client/app/update/update_downloads.h"

#include "client/app/shared/client_messages.h"
#include "client/app/update/update_addresses.h"
#include "platform/os/thread.h"
#include "platform/os/utf8.h"
#include "platform/os/wait.h"
#include "tests/client/app/fixtures/message_recorder.h"
#include "tests/fixtures/file_text.h"
#include "tests/fixtures/scoped_environment.h"
#include "tests/fixtures/signed_content.h"
#include "tests/fixtures/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

namespace Veilpath::testing {
namespace {

using namespace std::chrono_literals;

constexpr char kSetupPath[] = "/dl/quorv_veilpath_setup";

std::filesystem::path MadeFolder(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  return folder;
}

class UpdateDownloadsTest : public ::testing::Test {
 protected:
  UpdateDownloadsTest() {
    signer_.WritePublicKey(key_file_);
    words_.MainWindowHandle = main_.Handle();
  }

  UpdateDownloadParts Parts(UpdateLimits limits = {}) const {
    ClientDeployment deployment;
    deployment.UpdateHost = L"localhost";
    deployment.UpdatePort = server_.Port();
    deployment.CaFile = platform::os::WideFromUtf8(pki_.CaFile());
    return {.deployment = deployment,
            .config_file = config_file_,
            .check = SignatureCheck(key_file_),
            .stop = stop_,
            .limits = limits};
  }

  // The configuration in place names the setup of this server.
  void PlaceConfiguration() const {
    std::filesystem::create_directories(config_file_.parent_path());
    signer_.WriteSigned(config_file_, UpdateConfigText(4001, "localhost:" + std::to_string(server_.Port()) + "/dl"));
  }

  // The progress the main window was told, in order.
  std::vector<std::intptr_t> Progress() {
    std::vector<std::intptr_t> percents;
    for (const auto& message : main_.Of(WM_KW_UPDATE_PROGRESS)) percents.push_back(message.lparam);
    return percents;
  }

  // Lines the stand-in wrote, once it had the time to run.
  std::string StandInRuns(std::size_t expected_lines) const {
    for (int turn = 0; turn < 1000; ++turn) {
      const std::string text = ReadText(marker_);
      if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= expected_lines) return text;
      std::this_thread::sleep_for(10ms);
    }
    return ReadText(marker_);
  }

  TempFolder temp_;
  // Where the setups' private folders go: made before TMPDIR names it.
  const std::filesystem::path temp_folder_ = MadeFolder(temp_.path() / "tmp");
  const std::filesystem::path key_file_ = temp_.path() / "veilpath-sign.pub";
  const std::filesystem::path config_file_ = temp_.path() / "config-home/veilpath/config/veilpath.cfg";
  const std::filesystem::path marker_ = temp_.path() / "setup-runs";
  std::shared_ptr<platform::os::Event> stop_ = platform::os::Event::Create(platform::os::ResetMode::kManual, false);
  TestPki pki_;
  LoopbackServer server_{pki_.Valid()};
  TestSigner signer_;
  ClientWords words_;
  MessageRecorder main_;
  // Last: the test CA's own temporary folder is not one of them.
  const ScopedEnvironmentVariable tmpdir_{"TMPDIR", temp_folder_.string()};
};

TEST_F(UpdateDownloadsTest, OnlyASignedConfigurationReplacesThePairInPlace) {
  UpdateDownloads downloads(Parts(), words_);
  const std::string good = UpdateConfigText(4001, "localhost/dl");
  PublishSigned(server_, signer_, "/tools/veilpath/veilpath.cfg", good);
  ASSERT_EQ(downloads.DownloadUpdateConfig(3, L""), 0U);
  EXPECT_EQ(ReadText(config_file_), good);
  EXPECT_EQ(ReadText(kzr::base::SignatureFileOf(config_file_)), signer_.Sign(good));
  struct stat info {};
  ASSERT_EQ(::stat(config_file_.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700U);

  struct FailRow {
    const char* what;
    std::function<void()> serve;
    std::uint32_t status;
  };
  const std::vector<FailRow> rows{
      {"tampered on the way",
       [&] { PublishSigned(server_, signer_, "/tools/veilpath/veilpath.cfg", UpdateConfigText(1, ""), true); },
       kSignatureCheckFailed},
      {"signed by another key",
       [&] { PublishSigned(server_, TestSigner(), "/tools/veilpath/veilpath.cfg", UpdateConfigText(1, "")); },
       kSignatureCheckFailed},
      {"no signature", [&] { server_.Script("/tools/veilpath/veilpath.cfg.sig", {.status = 404}); },
       CommChannel::kHttpStatusBase + 404},
      {"an error page", [&] { server_.Script("/tools/veilpath/veilpath.cfg", {.status = 503, .body = "[Update]"}); },
       CommChannel::kHttpStatusBase + 503},
      {"over 4 MiB",
       [&] {
         server_.Script("/tools/veilpath/veilpath.cfg",
                        {.kind = ScriptedAnswer::Kind::kFlood, .flood_bytes = (std::size_t{4} << 20) + 1});
       },
       900001},
  };
  for (const auto& row : rows) {
    const auto before = server_.Requests().size();
    row.serve();
    EXPECT_EQ(downloads.DownloadUpdateConfig(3, L""), row.status) << row.what;
    EXPECT_EQ(ReadText(config_file_), good) << row.what << ": the old pair stays";
    EXPECT_EQ(ReadText(kzr::base::SignatureFileOf(config_file_)), signer_.Sign(good)) << row.what;
    if (row.status == kSignatureCheckFailed) {
      EXPECT_EQ(server_.Requests().size() - before, 4U) << row.what << ": two attempts of file and signature";
    }
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(config_file_.parent_path()), {}), 2)
      << "nothing of the failed downloads stays beside the pair";
}

TEST_F(UpdateDownloadsTest, AGoodSetupRunsOnceFromAPrivateFolderWithProgressUpTo100) {
  PlaceConfiguration();
  const std::string setup = StandInSetup(marker_, 300000);
  PublishSigned(server_, signer_, kSetupPath, setup);
  UpdateDownloads downloads(Parts(), words_);
  ASSERT_EQ(downloads.DownloadSetup(), 0U);
  const auto file = downloads.SetupFile();
  EXPECT_EQ(file.parent_path().parent_path(), temp_folder_);
  EXPECT_EQ(file.filename(), "quorv_veilpath_setup");
  struct stat info {};
  ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700U);
  const auto percents = Progress();
  ASSERT_FALSE(percents.empty());
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_EQ(percents.back(), 100);

  std::vector<platform::os::SpawnRequest> started;
  const ProgramStarter recording_start = [&started](const platform::os::SpawnRequest& request) {
    started.push_back(request);
    return StartProgram(request);
  };
  ASSERT_EQ(downloads.RunSetup(recording_start), 0U);
  ASSERT_EQ(started.size(), 1U);
  EXPECT_TRUE(started[0].arguments.empty());
  EXPECT_TRUE(started[0].new_process_group);
  EXPECT_EQ(StandInRuns(1), file.string() + " " + file.parent_path().string() + "\n");

  // Without an announced length there is nothing to show.
  main_.received.clear();
  server_.Script(kSetupPath, {.body = setup, .chunked = true});
  ASSERT_EQ(downloads.DownloadSetup(), 0U);
  EXPECT_TRUE(Progress().empty());
}

TEST_F(UpdateDownloadsTest, ASetupThatFailsItsCheckIsNeverStarted) {
  PlaceConfiguration();
  const std::string setup = StandInSetup(marker_);
  UpdateDownloads downloads(Parts(), words_);
  std::size_t starts = 0;
  const ProgramStarter counting_start = [&starts](const platform::os::SpawnRequest& request) {
    ++starts;
    return StartProgram(request);
  };

  PublishSigned(server_, signer_, kSetupPath, setup, true);
  EXPECT_EQ(downloads.DownloadSetup(), kSignatureCheckFailed);
  EXPECT_EQ(server_.Requests().size(), 4U) << "two attempts of file and signature";
  EXPECT_TRUE(downloads.SetupFile().empty());
  EXPECT_TRUE(std::filesystem::is_empty(temp_folder_)) << "nothing of a failed download stays";
  EXPECT_EQ(downloads.RunSetup(counting_start), kSignatureCheckFailed);

  // Swapped after its check, before its start.
  PublishSigned(server_, signer_, kSetupPath, setup);
  ASSERT_EQ(downloads.DownloadSetup(), 0U);
  WriteText(downloads.SetupFile(), "#!/bin/sh\ntouch '" + marker_.string() + "'\n");
  EXPECT_EQ(downloads.RunSetup(counting_start), kSignatureCheckFailed);
  EXPECT_EQ(starts, 0U);
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(std::filesystem::exists(marker_));
}

TEST_F(UpdateDownloadsTest, TheSetupLocationMustBeSignedAndPlain) {
  UpdateDownloads downloads(Parts(), words_);
  EXPECT_EQ(downloads.DownloadSetup(), kSignatureCheckFailed) << "no configuration";
  std::filesystem::create_directories(config_file_.parent_path());
  signer_.WriteSigned(config_file_, UpdateConfigText(4001, ""));
  EXPECT_EQ(downloads.DownloadSetup(), kNoSetupLocation);
  signer_.WriteSigned(config_file_, UpdateConfigText(4001, "http://localhost/dl"));
  EXPECT_EQ(downloads.DownloadSetup(), kNoSetupLocation);
  PlaceConfiguration();
  WriteText(config_file_, ReadText(config_file_) + "\n");
  EXPECT_EQ(downloads.DownloadSetup(), kSignatureCheckFailed) << "a configuration changed in place";
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(UpdateDownloadsTest, TheStopEventAndTheSizeBoundEndASetupDownload) {
  PlaceConfiguration();
  server_.Script(kSetupPath, {.body = std::string(100000, 'x'), .kind = ScriptedAnswer::Kind::kTrickle, .pause = 20ms});
  UpdateDownloads trickled(Parts(), words_);
  std::uint32_t result = 0;
  const auto worker = platform::os::Thread::Start([&] {
    result = trickled.DownloadSetup();
    return 0U;
  });
  ASSERT_TRUE(server_.WaitForRequests(1, 10s));
  std::this_thread::sleep_for(100ms);
  const auto stopped_at = std::chrono::steady_clock::now();
  stop_->Set();
  // Far below the bounds of an idle or whole download: the stop wakes the read.
  ASSERT_TRUE(platform::os::WaitOne(worker, 10000ms, platform::os::RealClock::Instance()).signalled());
  RecordProperty("stop_to_end_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                        std::chrono::steady_clock::now() - stopped_at)
                                                        .count()));
  EXPECT_EQ(result, 12017U);
  EXPECT_EQ(server_.Requests().size(), 1U) << "a stopped download is not tried again";
  EXPECT_TRUE(std::filesystem::is_empty(temp_folder_));
  stop_->Reset();

  // An announced length over 256 MiB ends at once; a flood without one at its bound.
  server_.Script(kSetupPath, {.kind = ScriptedAnswer::Kind::kFlood, .flood_bytes = (std::size_t{256} << 20) + 1});
  UpdateDownloads flooded(Parts(), words_);
  EXPECT_EQ(flooded.DownloadSetup(), 900001U);
  UpdateLimits small;
  small.setup_bytes = std::uint64_t{1} << 20;
  server_.Script(kSetupPath,
                 {.kind = ScriptedAnswer::Kind::kFlood, .flood_bytes = std::size_t{8} << 20, .chunked = true});
  UpdateDownloads bounded(Parts(small), words_);
  EXPECT_EQ(bounded.DownloadSetup(), 900001U);
  EXPECT_TRUE(std::filesystem::is_empty(temp_folder_));
}

}  // namespace
}  // namespace Veilpath::testing
