/*
 * Checks when the client starts, reuses and stops its browser engine, and which data folder it
 * gives it. The application owns the fake engine, while the fixture keeps a plain pointer to set
 * its answers and read its call counts. Each test builds the client from BrowserParts, sets the
 * answers and then calls InitInstance, because the engine is already asked there whether this
 * process is a browser subprocess.
 */
#include "client/browser/browser_window_params.h"
#include "tests/client/app/core/app_fixture.h"
#include "tests/fixtures/browser/fake_browser_engine.h"
#include "tests/fixtures/scoped_environment.h"

#include <sys/stat.h>

namespace Veilpath::testing {
namespace {

// The client with a fake browser engine whose answers the test sets.
class AppBrowserTest : public AppTest {
 protected:
  ClientParts BrowserParts(std::vector<std::wstring> arguments = {L"/nogui"}) {
    ClientParts parts = Parts(std::move(arguments));
    auto engine = std::make_unique<FakeBrowserEngine>();
    // Taken before the move below empties the pointer; it is valid only as long as the application
    // keeps the engine.
    engine_ = engine.get();
    parts.browser_engine = std::move(engine);
    return parts;
  }
  std::filesystem::path StateFolder() const { return folder_.path() / "state"; }

  FakeBrowserEngine* engine_ = nullptr;  // owned by the application
  // The base class is built first, so folder_ already exists here and the client finds its state
  // folder inside the test's own.
  ScopedEnvironmentVariable state_{"XDG_STATE_HOME", (folder_.path() / "state").string()};
};

// A result from the engine's process hook means this process is a browser subprocess: InitInstance
// must return false before it creates anything a real client would own, and the engine is neither
// initialized nor shut down.
TEST_F(AppBrowserTest, ABrowserProcessEndsBeforeAnythingStartsWithItsOwnResult) {
  WindowlessApp app(BrowserParts());
  engine_->execute_process_result = 3;
  EXPECT_FALSE(app.InitInstance());
  EXPECT_EQ(app.SubProcessResult(), 3);
  EXPECT_FALSE(app.AnotherClientRuns());
  EXPECT_FALSE(std::filesystem::exists(UserFolder())) << "no lock, socket or server of a client";
  EXPECT_EQ(app.Words().TrayWindowHandle.load(), 0u);
  EXPECT_TRUE(reports_.empty());
  app.ExitInstance();
  EXPECT_EQ(engine_->initialize_calls, 0);
  EXPECT_EQ(engine_->shutdown_calls, 0);
}

TEST_F(AppBrowserTest, TheFirstBrowserWindowStartsTheEngineUntilItHasStartedOnceAndExitStopsIt) {
  WindowlessApp app(BrowserParts());
  BrowserWindowParams early;
  app.CreateBrowserWindow(&early);
  EXPECT_EQ(engine_->initialize_calls, 0) << "not before the UI library is set up";

  ASSERT_TRUE(app.InitInstance());
  EXPECT_FALSE(app.SubProcessResult());
  EXPECT_EQ(app.GetInstanceHandle(), &kzr::common_ui::ProgramModule());
  // The engine fails to start here, yet the parameters are still filled in: the caller's loading
  // page stays and only the empty offline page gets its default.
  engine_->initialize_result = false;
  BrowserWindowParams params;
  params.loading = "res:wait.htm";
  EXPECT_EQ(app.CreateBrowserWindow(&params).handle, 0u) << "no engine, no window";
  EXPECT_EQ(params.loading, "res:wait.htm");
  EXPECT_EQ(params.offline, "res:offline.htm");
  EXPECT_FALSE(app.IsCefInitialized());

  engine_->initialize_result = true;
  BrowserWindowParams second;
  EXPECT_NE(app.CreateBrowserWindow(&second).handle, 0u);
  EXPECT_EQ(second.loading, "res:loading.htm");
  EXPECT_TRUE(app.IsCefInitialized());
  app.CreateBrowserWindow(&second);
  // One failed call and one that succeeded; the third window reuses the running engine.
  EXPECT_EQ(engine_->initialize_calls, 2) << "tried again after the failure, then never again";
  ASSERT_TRUE(engine_->settings);
  EXPECT_EQ(engine_->settings->user_agent, "Quorvium Chrome/3.1650.1562(Win) Veilpath");
  EXPECT_TRUE(engine_->settings->cache_path.empty());
  EXPECT_EQ(engine_->settings->log_file, StateFolder() / "veilpath" / "log" / "quorvium.log");

  app.ExitInstance();
  EXPECT_EQ(engine_->shutdown_calls, 1);
  EXPECT_FALSE(app.IsCefInitialized());
}

TEST_F(AppBrowserTest, TheDataFolderIsTheUsersStateFolderMadeTheUsersOwn) {
  WindowlessApp app(BrowserParts());
  EXPECT_EQ(app.GetDataFolder(), (StateFolder() / "veilpath").wstring());
  ASSERT_TRUE(app.InitInstance());
  BrowserWindowParams params;
  app.CreateBrowserWindow(&params);
  struct stat status {};
  ASSERT_EQ(::stat((StateFolder() / "veilpath").c_str(), &status), 0);
  // The mask takes in the set-id and sticky bits too, so the mode must be 0700 and nothing more.
  EXPECT_EQ(status.st_mode & 07777, 0700u);
  app.ExitInstance();
  EXPECT_EQ(engine_->shutdown_calls, 1);

  // A relative XDG_STATE_HOME does not count, and without HOME there is nothing to fall back on,
  // so the folder comes out empty.
  const ScopedEnvironmentVariable relative("XDG_STATE_HOME", "state");
  const ScopedEnvironmentVariable home("HOME", std::nullopt);
  EXPECT_EQ(app.GetDataFolder(), L"") << "no folder of the user's: the browser does not start";
}

}  // namespace
}  // namespace Veilpath::testing
