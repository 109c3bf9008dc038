/*
 * Checks when the crash uploader is started and with which arguments. The launcher passed to
 * LaunchCrashReporter records the request instead of running a program, so each test compares a
 * SpawnRequest or the lack of one. The folders and the build number come from the harness's
 * properties, the dumps folder from the environment, and the GUID over the service link.
 */
#include "client/app/services/crash_reporter.h"

#include "tests/client/app/fixtures/client_harness.h"
#include "tests/fixtures/scoped_environment.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace Veilpath::testing {
namespace {

class CrashReporterTest : public ::testing::Test {
 protected:
  CrashReporterTest() {
    harness_.properties.Set(L"registry://LocalMachine/Veilpath/VersionBuild", std::uint32_t{4000});
    harness_.service.SetClientGuid("{G-1}");
  }

  // The uploader's start as it was asked for; none when nothing started.
  std::optional<platform::os::SpawnRequest> Launch(std::int64_t dump_reporting) {
    std::optional<platform::os::SpawnRequest> started;
    LaunchCrashReporter(harness_.settings, harness_.words, harness_.link, dump_reporting,
                        [&started](const platform::os::SpawnRequest& request) {
                          EXPECT_FALSE(started) << "one start";
                          started = request;
                          return false;  // a failed start is ignored
                        });
    return started;
  }

  // The arguments common to each start, followed by `tail`. The last part of "1.0.4000" is the
  // VersionBuild of 4000 set in the fixture.
  std::vector<std::string> Arguments(std::vector<std::string> tail) const {
    std::vector<std::string> arguments{"--product", "11",      "--path", (state_ / "veilpath/dumps").string(),
                                       "--version", "1.0.4000"};
    arguments.insert(arguments.end(), tail.begin(), tail.end());
    return arguments;
  }

  ClientHarness harness_;
  std::filesystem::path state_ = harness_.folder.path() / "state";
  // Points the user's state folder into the harness's temporary folder for the length of a test.
  // It uses state_, which in turn uses harness_, so the three have to stay in this order.
  ScopedEnvironmentVariable xdg_state_{"XDG_STATE_HOME", state_.string()};
};

TEST_F(CrashReporterTest, ArgumentsFollowTheLinkAndDumpReporting) {
  const auto unlinked = Launch(0);
  ASSERT_TRUE(unlinked);
  EXPECT_EQ(unlinked->program, harness_.folder.path() / "program/qvBugReport");
  EXPECT_EQ(unlinked->arguments, Arguments({}));
  EXPECT_FALSE(unlinked->capture_output);
  EXPECT_TRUE(unlinked->new_process_group);

  harness_.LinkUp();
  const auto linked = Launch(10);
  ASSERT_TRUE(linked);
  EXPECT_EQ(linked->arguments, Arguments({"--guid", "{G-1}", "--fraction", "10"}));

  // A client that was never linked starts the uploader without a GUID, but one that is linked and
  // gets no answer starts nothing.
  harness_.service.Stop();
  EXPECT_FALSE(Launch(10)) << "linked, but the service's status cannot be read";
}

TEST_F(CrashReporterTest, NothingStartsWithoutTheFoldersItNeeds) {
  {
    // Both variables have to go, because the XDG rules fall back to a folder under HOME when
    // XDG_STATE_HOME is unset. They come back at the end of the block.
    const ScopedEnvironmentVariable state("XDG_STATE_HOME", std::nullopt);
    const ScopedEnvironmentVariable home("HOME", std::nullopt);
    EXPECT_FALSE(Launch(0)) << "no dumps folder of the user's";
  }
  harness_.properties.Set(L"registry://LocalMachine/Veilpath/ProgramFolder", L"");
  EXPECT_FALSE(Launch(0));
  // The program folder is set again first, so that the empty data folder alone accounts for the
  // next result.
  harness_.properties.Set(L"registry://LocalMachine/Veilpath/ProgramFolder", L"/opt/veilpath");
  harness_.properties.Set(L"registry://LocalMachine/Veilpath/DataFolder", L"");
  EXPECT_FALSE(Launch(0));
}

}  // namespace
}  // namespace Veilpath::testing
