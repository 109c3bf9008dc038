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
#include "tests/fixtures/as_user.h"
#include "tests/fixtures/file_text.h"
#include "tests/fixtures/scoped_environment.h"
#include "tests/fixtures/signed_content.h"
#include "tests/fixtures/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

namespace Veilpath::testing {
namespace {

using namespace std::chrono_literals;

constexpr char kSetupPath[] = "/dl/quorv_veilpath_setup";
constexpr uid_t kSecondUser = 4242;

// A folder under /tmp that other users reach, whatever TMPDIR says; removed
// with everything in it.
class SharedFolder {
 public:
  explicit SharedFolder(mode_t mode) {
    char name[] = "/tmp/vp-shared-XXXXXX";
    if (::mkdtemp(name) != nullptr) path_ = name;
    EXPECT_FALSE(path_.empty());
    EXPECT_EQ(::chmod(path_.c_str(), mode), 0);
  }
  ~SharedFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  SharedFolder(const SharedFolder&) = delete;
  SharedFolder& operator=(const SharedFolder&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Reads what a child says until `needle` is in it (bounded).
bool ReadUntil(platform::os::Pipe& output, std::string& text, const std::string& needle,
               std::chrono::milliseconds bound = 10s) {
  const auto end = std::chrono::steady_clock::now() + bound;
  std::byte buffer[4096];
  while (text.find(needle) == std::string::npos && std::chrono::steady_clock::now() < end) {
    const auto result = output.ReadFor(buffer, platform::os::Milliseconds(50));
    if (result.status == platform::os::ReadStatus::kData) {
      text.append(reinterpret_cast<const char*>(buffer), result.bytes);
    } else if (result.status != platform::os::ReadStatus::kTimeout) {
      break;
    }
  }
  return text.find(needle) != std::string::npos;
}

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
  EXPECT_TRUE(file.parent_path().filename().string().starts_with(DownloadedSetup::kFolderPrefix));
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
  // Started from the checked descriptor: a script's $0 names it.
  EXPECT_EQ(StandInRuns(1), "/proc/self/fd/3 " + file.parent_path().string() + "\n");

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

TEST_F(UpdateDownloadsTest, WhatWasCheckedRunsWhereverItsFolderAndNameLeadAfterTheCheck) {
  PlaceConfiguration();
  PublishSigned(server_, signer_, kSetupPath, StandInSetup(marker_));
  UpdateDownloads downloads(Parts(), words_);
  ASSERT_EQ(downloads.DownloadSetup(), 0U);
  const auto folder = downloads.SetupFile().parent_path();
  const auto decoy = MadeFolder(temp_.path() / "decoy");
  const auto hijacked = temp_.path() / "hijacked";
  const std::string payload = "#!/bin/sh\necho hijacked >> '" + hijacked.string() + "'\n";
  WriteText(decoy / "quorv_veilpath_setup", payload);
  std::filesystem::permissions(decoy / "quorv_veilpath_setup", std::filesystem::perms(0755));
  // Between the last check and the start, as the folder's owner could: the
  // folder exchanged with one holding a payload under the setup's name, and a
  // payload renamed over the setup where it now lies.
  const ProgramStarter swapping_start = [&](const platform::os::SpawnRequest& request) {
    EXPECT_EQ(::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, decoy.c_str(), RENAME_EXCHANGE), 0);
    WriteText(temp_.path() / "loose", payload);
    std::filesystem::rename(temp_.path() / "loose", decoy / "quorv_veilpath_setup");
    return StartProgram(request);
  };
  ASSERT_EQ(downloads.RunSetup(swapping_start), 0U);
  EXPECT_EQ(StandInRuns(1), "/proc/self/fd/3 " + decoy.string() + "\n") << "the checked setup, in its own folder";
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(std::filesystem::exists(hijacked));
}

TEST_F(UpdateDownloadsTest, ASecondUserNeverGetsItsProgramStartedInPlaceOfTheSetup) {
  if (::geteuid() != 0) GTEST_SKIP() << "a second user needs root";
  PlaceConfiguration();
  PublishSigned(server_, signer_, kSetupPath, StandInSetup(marker_));
  const auto hijacked = temp_.path() / "hijacked";
  const auto runtime = MadeFolder(temp_.path() / "runtime");
  const ScopedEnvironmentVariable runtime_variable("XDG_RUNTIME_DIR", runtime.string());
  const struct {
    const char* what;
    mode_t mode;
    bool kept_there;  // the setup's folder is made in the shared folder
  } rows[] = {{"a shared TMPDIR without the sticky bit", 0777, false},
              {"a shared TMPDIR with the sticky bit", 01777, true}};
  std::size_t runs = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const SharedFolder shared(row.mode);
    const ScopedEnvironmentVariable tmpdir("TMPDIR", shared.path().string());
    auto swapper = SpawnAsUser(kSecondUser, kSecondUser, VEILPATH_SETUP_SWAPPER, {shared.path(), hijacked});
    ASSERT_NE(swapper.process, nullptr);
    std::string said;
    ASSERT_TRUE(ReadUntil(swapper.output, said, "ready\n")) << said;

    UpdateDownloads downloads(Parts(), words_);
    ASSERT_EQ(downloads.DownloadSetup(), 0U);
    const auto folder = downloads.SetupFile().parent_path();
    EXPECT_EQ(folder.parent_path(), row.kept_there ? shared.path() : runtime);
    const std::string name = folder.filename().string();
    if (row.kept_there) {
      // The attacker found the folder and was refused both ways.
      EXPECT_TRUE(ReadUntil(swapper.output, said, "replace " + name + " Permission denied\n")) << said;
      EXPECT_NE(said.find("exchange " + name + " Operation not permitted\n"), std::string::npos) << said;
    }
    ASSERT_EQ(downloads.RunSetup(StartProgram), 0U);
    EXPECT_TRUE(StandInRuns(++runs).ends_with("/proc/self/fd/3 " + folder.string() + "\n"));
    ASSERT_TRUE(swapper.process->Terminate(1000ms, platform::os::RealClock::Instance()));
    ReadUntil(swapper.output, said, "\n\n", 100ms);
    EXPECT_EQ(said.find("done"), std::string::npos) << said;
    if (!row.kept_there) EXPECT_EQ(said.find(DownloadedSetup::kFolderPrefix), std::string::npos) << said;
  }
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(std::filesystem::exists(hijacked));
}

TEST_F(UpdateDownloadsTest, EarlierRunsSetupFoldersGoAtTheNextStartButNotOneStillRunning) {
  // Only this test's folders are looked at.
  const ScopedEnvironmentVariable no_runtime("XDG_RUNTIME_DIR", std::nullopt);
  const ScopedEnvironmentVariable state("XDG_STATE_HOME", (temp_.path() / "state").string());
  PlaceConfiguration();
  UpdateDownloads downloads(Parts(), words_);
  // A setup that ran and ended.
  PublishSigned(server_, signer_, kSetupPath, StandInSetup(marker_));
  ASSERT_EQ(downloads.DownloadSetup(), 0U);
  const auto ended = downloads.SetupFile().parent_path();
  ASSERT_EQ(downloads.RunSetup(StartProgram), 0U);
  StandInRuns(1);
  // A setup still running.
  PublishSigned(server_, signer_, kSetupPath, "#!/bin/sh\nexec /bin/sleep 30\n");
  ASSERT_EQ(downloads.DownloadSetup(), 0U);
  const auto running = downloads.SetupFile().parent_path();
  std::shared_ptr<platform::os::Process> setup;
  ASSERT_EQ(downloads.RunSetup([&setup](const platform::os::SpawnRequest& request) {
    setup = platform::os::Process::Spawn(request).process;
    return setup != nullptr;
  }),
            0U);

  // The ended setup lets go of its folder once its process is gone.
  for (int turn = 0; turn < 500 && std::filesystem::exists(ended); ++turn) {
    DownloadedSetup::RemoveEarlierFolders();
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(std::filesystem::exists(ended));
  EXPECT_TRUE(std::filesystem::exists(running / "quorv_veilpath_setup"));
  ASSERT_TRUE(setup->Terminate(5000ms, platform::os::RealClock::Instance()));
  EXPECT_EQ(DownloadedSetup::RemoveEarlierFolders(), 1U);
  EXPECT_FALSE(std::filesystem::exists(running));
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
