#include "platform/browser/browser_log.h"

#include "tests/fixtures/file_text.h"
#include "tests/fixtures/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace {

using namespace Veilpath::testing;
using platform::browser::BrowserLog;
using platform::browser::OriginOf;

TEST(BrowserLog, WritesPrivateLinesWithoutControlCharacters) {
  TempFolder folder;
  const auto file = folder.path() / "quorvium.log";
  const BrowserLog log(file, true);
  ASSERT_TRUE(log.Write("load failed: https://example.com\n2001-01-01 forged"));
  struct stat status {};
  ASSERT_EQ(::stat(file.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  const std::string text = ReadText(file);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
  EXPECT_NE(text.find(" load failed: https://example.com2001-01-01 forged\n"), std::string::npos) << text;
}

TEST(BrowserLog, WritesNothingWhenOffAndFollowsNoLink) {
  TempFolder folder;
  const auto file = folder.path() / "quorvium.log";
  EXPECT_FALSE(BrowserLog(file, false).Write("x"));
  EXPECT_FALSE(std::filesystem::exists(file));
  std::filesystem::create_symlink(folder.path() / "elsewhere", file);
  EXPECT_FALSE(BrowserLog(file, true).Write("x"));
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "elsewhere"));
}

TEST(BrowserLog, MovesAFullFileAside) {
  TempFolder folder;
  const auto file = folder.path() / "quorvium.log";
  std::ofstream(file) << std::string(BrowserLog::kRollBytes, 'x');
  ASSERT_TRUE(BrowserLog(file, true).Write("fresh"));
  EXPECT_EQ(std::filesystem::file_size(folder.path() / "quorvium.log.old"), BrowserLog::kRollBytes);
  EXPECT_LT(std::filesystem::file_size(file), 64u);
}

TEST(BrowserLog, OriginsLeaveOutPathsQueriesAndCredentials) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://www.veilpath.com/p.htm?session=secret#x", "https://www.veilpath.com"},
      {"HTTPS://user:pass@Host:8443/a", "https://Host:8443"},
      {"res:page.htm", "res:"},
      {"file:///home/user/secret.txt", "file://"},
      {"data:text/html,secret", "data:"},
      {"no scheme here", "(unparsable)"},
      {":nothing", "(unparsable)"},
      {"", "(unparsable)"},
  };
  for (const auto& [url, origin] : cases) EXPECT_EQ(OriginOf(url), origin) << url;
}

}  // namespace
