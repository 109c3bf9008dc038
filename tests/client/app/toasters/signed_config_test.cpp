// The signed configuration as the client reads it: the user's checked copy,
// else the installed one, else the defaults; and the deferred toasters'
// period from its interval.
#include "client/app/toasters/signed_config.h"

#include "tests/fixtures/scoped_environment.h"
#include "tests/fixtures/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace Veilpath::testing;
using std::chrono::milliseconds;

void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// Checks a copy as valid when it carries the test's mark.
bool MarkedValid(std::span<const std::uint8_t> content, const std::filesystem::path&) {
  const std::string text(content.begin(), content.end());
  return text.find("; signed") != std::string::npos;
}

TEST(SignedConfig, TheUsersCheckedCopyThenTheInstalledOneThenTheDefault) {
  TempFolder temp;
  const SignedConfig::Files files{temp.path() / "user/veilpath.cfg", temp.path() / "data/config/veilpath.cfg"};
  const SignedConfig config(files, MarkedValid);
  EXPECT_EQ(ReadPopupInterval(config), kDefaultPopupInterval);

  WriteFile(files.installed, "; signed\n[ExpMessaging]\nKWSIntervalBetweenPopups=600000\n");
  EXPECT_EQ(ReadPopupInterval(config), 600000);
  // A user copy that fails its check counts for nothing.
  WriteFile(files.user_copy, "[ExpMessaging]\nKWSIntervalBetweenPopups=1\n");
  EXPECT_EQ(ReadPopupInterval(config), 600000);
  WriteFile(files.user_copy, "; signed\n[ExpMessaging]\nKWSIntervalBetweenPopups=120000\n[Update]\nLatestRelease=7\n");
  EXPECT_EQ(ReadPopupInterval(config), 120000);
  EXPECT_EQ(config.Read(L"Update", L"LatestRelease", std::int64_t{0}), 7);
  EXPECT_EQ(config.Read(L"Update", L"UpdPkgServerLocation", L"none"), L"none");
  // A value that is no number reads as the default.
  WriteFile(files.user_copy, "; signed\n[ExpMessaging]\nKWSIntervalBetweenPopups=soon\n");
  EXPECT_EQ(ReadPopupInterval(config), kDefaultPopupInterval);
}

TEST(SignedConfig, TheClientsFilesAreTheUsersConfigFolderAndTheDataFolder) {
  ScopedEnvironmentVariable config("XDG_CONFIG_HOME", "/home/u/.cfg");
  const auto files = SignedConfig::ClientFiles(L"/var/lib/veilpath/");
  EXPECT_EQ(files.user_copy, "/home/u/.cfg/veilpath/config/veilpath.cfg");
  EXPECT_EQ(files.installed, "/var/lib/veilpath/config/veilpath.cfg");
  EXPECT_TRUE(SignedConfig::ClientFiles(L"").installed.empty());
}

TEST(SignedConfig, TheDeferredToastersPeriodStaysBetweenASecondAndADay) {
  const std::pair<std::int64_t, milliseconds> cases[] = {
      {1800000, milliseconds(450000)},     {0, milliseconds(1000)},
      {-5000, milliseconds(1000)},         {3999, milliseconds(1000)},
      {4LL << 40, milliseconds(86400000)}, {INT64_MAX, milliseconds(86400000)},
  };
  for (const auto& [interval, period] : cases) EXPECT_EQ(DeferredToasterPeriod(interval), period) << interval;
}

}  // namespace
