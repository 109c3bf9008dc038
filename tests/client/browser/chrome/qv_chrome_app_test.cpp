/*
 * Checks the start and stop of the browser engine against a fake that records what it was given.
 * The order under test is ExecuteSubProcess, then InitializeCef with a data folder set, then
 * CefShutdown. The tests read the recorded settings, schemes and call counts, and look at the
 * folders really made on disk.
 */
#include "client/browser/chrome/qv_chrome_app.h"

#include "platform/os/utf8.h"
#include "platform/os/virtual_clock.h"
#include "tests/client/browser/chrome/chrome_fixture.h"
#include "tests/fixtures/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>

namespace {

using namespace Veilpath::testing;

// Each test gets a fresh temporary folder, but the application has no data folder until the test
// sets one. Data() only names the path; UseDataFolder also creates it.
class ChromeStart : public ::testing::Test {
 protected:
  std::filesystem::path Data() const { return folder.path() / "state"; }
  void UseDataFolder() {
    std::filesystem::create_directories(Data());
    app.data_folder = platform::os::WideFromUtf8(Data().string());
  }
  // Keeps the permission, set-id and sticky bits and drops the file type. A path that cannot be
  // read gives 0, so a missing folder fails a comparison with 0700.
  static unsigned ModeOf(const std::filesystem::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
  }

  TempFolder folder;
  platform::os::VirtualClock clock;
  // Declared after the clock it refers to and before the engine reference taken from it; members
  // are initialised in this order.
  ChromeTestApp app{clock};
  FakeBrowserEngine& engine = app.Fake();
};

// A negative answer means this is the main process, which goes on starting. Zero or more is a
// sub-process's exit code, so the fake's 3 is passed through and IsSubProcess turns true.
TEST_F(ChromeStart, SubProcessContractFollowsTheEngineAnswer) {
  const auto module = &kzr::common_ui::ProgramModule();
  EXPECT_LT(app.ExecuteSubProcess(module), 0);
  EXPECT_FALSE(app.IsSubProcess());
  EXPECT_EQ(app.GetInstanceHandle(), module);
  EXPECT_EQ(app.MainArguments(), module);
  ASSERT_NE(app.Application(), nullptr);

  engine.execute_process_result = 3;
  EXPECT_EQ(app.ExecuteSubProcess(module), 3);
  EXPECT_TRUE(app.IsSubProcess());
}

// Takes away one precondition at a time: first the process start is done but no data folder is
// set, then a fresh application has the folder path but no process start. In both cases the engine
// must not be called.
TEST_F(ChromeStart, WithoutDataFolderOrBeforeTheProcessStartNothingHappens) {
  app.ExecuteSubProcess(&kzr::common_ui::ProgramModule());
  EXPECT_FALSE(app.InitializeCef(std::wstring(kQvChromeUserAgent), false));
  EXPECT_EQ(engine.initialize_calls, 0);
  EXPECT_TRUE(engine.factories.empty());

  ChromeTestApp fresh(clock);
  fresh.data_folder = platform::os::WideFromUtf8(Data().string());
  EXPECT_FALSE(fresh.InitializeCef(std::wstring(kQvChromeUserAgent), false));
  EXPECT_EQ(fresh.Fake().initialize_calls, 0);
  EXPECT_FALSE(std::filesystem::exists(Data())) << "no folder made before the process start";
}

TEST_F(ChromeStart, MakesPrivateFoldersAndLogsIntoTheDataFolder) {
  // The user's state folder may not be there yet: it is made the user's own.
  app.data_folder = platform::os::WideFromUtf8(Data().string());
  app.ExecuteSubProcess(&kzr::common_ui::ProgramModule());
  // Data() does not exist yet, so the start has to make the parent as well as the two folders in
  // it, all for the owner alone.
  ASSERT_TRUE(app.InitializeCef(std::wstring(kQvChromeUserAgent), false));
  EXPECT_TRUE(app.IsCefInitialized());
  EXPECT_EQ(ModeOf(Data()), 0700u);
  EXPECT_EQ(ModeOf(Data() / "Cache"), 0700u);
  EXPECT_EQ(ModeOf(Data() / "log"), 0700u);
  const auto& settings = *engine.settings;
  EXPECT_EQ(settings.user_agent, "Quorvium Chrome/3.1650.1562(Win) Veilpath");
  EXPECT_EQ(settings.log_file, Data() / "log" / "quorvium.log");
  EXPECT_EQ(settings.log_severity, platform::browser::kLogSeverityError);
  EXPECT_TRUE(settings.cache_path.empty());  // site data in memory only
  EXPECT_EQ(settings.work_folder, Data() / "Cache");
  ASSERT_EQ(engine.factories.size(), 1u);
  EXPECT_EQ(engine.factories[0].first, "res");
  EXPECT_EQ(engine.factories[0].second->Create("res", "res:page.htm"), std::nullopt);
}

// The work folder is the same path in both modes; only cache_path tells whether site data reaches
// the disk.
TEST_F(ChromeStart, KeepsSiteDataOnDiskOnlyWhenAskedTo) {
  UseDataFolder();
  app.ExecuteSubProcess(&kzr::common_ui::ProgramModule());
  ASSERT_TRUE(app.InitializeCef(L"agent", true));
  EXPECT_EQ(engine.settings->cache_path, Data() / "Cache");
}

TEST_F(ChromeStart, AFileWhereTheLogFolderBelongsTurnsLoggingOff) {
  UseDataFolder();
  // A plain file under the folder's name makes it impossible to create the folder. The start must
  // still succeed, with logging disabled.
  std::ofstream(Data() / "log") << "not a folder";
  app.ExecuteSubProcess(&kzr::common_ui::ProgramModule());
  ASSERT_TRUE(app.InitializeCef(L"agent", false));
  EXPECT_EQ(engine.settings->log_severity, platform::browser::kLogSeverityDisabled);
}

// The scheme is registered only after the engine has started, so the failed try leaves no factory
// and the second leaves exactly one. Both tries count as engine calls.
TEST_F(ChromeStart, FailedStartRegistersNoSchemeAndMayBeTriedAgain) {
  UseDataFolder();
  app.ExecuteSubProcess(&kzr::common_ui::ProgramModule());
  engine.initialize_result = false;
  EXPECT_FALSE(app.InitializeCef(L"agent", false));
  EXPECT_FALSE(app.IsCefInitialized());
  EXPECT_TRUE(engine.factories.empty());
  engine.initialize_result = true;
  EXPECT_TRUE(app.InitializeCef(L"agent", false));
  EXPECT_EQ(engine.initialize_calls, 2);
  EXPECT_EQ(engine.factories.size(), 1u);

  app.CefShutdown();
  // The second shutdown finds nothing running and must not reach the engine.
  app.CefShutdown();
  EXPECT_EQ(engine.shutdown_calls, 1);
  EXPECT_FALSE(app.IsCefInitialized());
}

TEST_F(ChromeStart, TheApplicationNamesItsSchemesProxySwitchCookiesAndPageScript) {
  UseDataFolder();
  app.ExecuteSubProcess(&kzr::common_ui::ProgramModule());
  ASSERT_TRUE(app.InitializeCef(L"agent", false));
  // These lists are compared in order, so changing the order of registration fails the test too.
  EXPECT_EQ(engine.schemes, (std::vector<std::string>{"res", "elem"}));
  EXPECT_EQ(engine.switches, std::vector<std::string>{"proxy-auto-detect"});
  EXPECT_EQ(engine.cookieable_schemes, (std::vector<std::string>{"http", "https"}));
  ASSERT_EQ(engine.extensions.size(), 1u);
  EXPECT_EQ(engine.extensions[0].name, "v8/app");
  EXPECT_NE(engine.extensions[0].code.find("window.QvCommand"), std::string::npos);
}

}  // namespace
