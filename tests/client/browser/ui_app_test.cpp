/*
 * Checks the application object: its registration as the process-wide instance, its logging, its
 * opening of URLs and the folders it reports. Construction registers the object and destruction
 * clears it again, so each test keeps its own app in a local scope. Outside effects are replaced
 * by a recording opener, an attached log writer and scoped environment variables.
 */
#include "client/browser/ui_app.h"

#include "platform/os/utf8.h"
#include "tests/fixtures/scoped_environment.h"
#include "tests/fixtures/temp_folder.h"

#include <gtest/gtest.h>

namespace {

using namespace Veilpath::testing;

// Stands in for the real opener, so no browser is started. It keeps the URLs in order and reports
// each open as already ended.
class RecordingOpener final : public UrlOpener {
 public:
  std::shared_ptr<const OpenedUrl> Start(const std::wstring& url) override {
    opened.push_back(url);
    return EndedOpen();
  }
  std::vector<std::wstring> opened;
};

class TestApp final : public UIApp {
 public:
  kzr::common_ui::ModuleHandle GetInstanceHandle() override { return &kzr::common_ui::ProgramModule(); }
};

TEST(UIApp, IsTheProcessApplicationWhileItLives) {
  // This holds only if no earlier test left an application alive.
  EXPECT_EQ(GetUIApp(), nullptr);
  {
    TestApp app;
    EXPECT_EQ(GetUIApp(), &app);
    EXPECT_NE(app.GetResourceLoader(), nullptr);
    EXPECT_EQ(app.GetLanguageId(), 1033);
    EXPECT_FALSE(app.AllowNavigation(0, 0));
  }
  EXPECT_EQ(GetUIApp(), nullptr);
}

TEST(UIApp, LogHasNoEffectWithoutAWriter) {
  TestApp app;
  EXPECT_EQ(app.Log(1, L"page/x", L"app:go", L"go"), 0);
  std::vector<std::wstring> written;
  app.Loggers().Attach([&](const kzr::ui::logs::LogRecord& record) { written.push_back(record.area); });
  // Log returns 0 with or without a writer, so only the recorded area shows that the record was
  // delivered.
  EXPECT_EQ(app.Log(1, L"page/x", L"app:go", L"go"), 0);
  EXPECT_EQ(written, std::vector<std::wstring>{L"page/x"});
}

TEST(UIApp, OpensUrlsThroughTheOpener) {
  TestApp app;
  auto opener = std::make_shared<RecordingOpener>();
  app.SetUrlOpener(opener);
  app.OpenUrlExternally(L"https://example.com/help");
  EXPECT_EQ(opener->opened, std::vector<std::wstring>{L"https://example.com/help"});
}

TEST(UIApp, FoldersOfProgramAndUser) {
  TempFolder folder;
  const auto config = folder.path() / "config";
  ScopedEnvironmentVariable xdg("XDG_CONFIG_HOME", config.string());
  TestApp app;
  EXPECT_EQ(app.GetDataFolder(), platform::os::WideFromUtf8(config.string()));
  // The test never creates this folder, so asking for the data folder must have made it.
  EXPECT_TRUE(std::filesystem::is_directory(config));
  EXPECT_FALSE(app.GetProgramFolder().empty());
  EXPECT_FALSE(app.GetProgramFolder().ends_with(L'/'));

  // With XDG_CONFIG_HOME unset, the folder falls back to .config under HOME. Scoped variables are
  // destroyed in reverse order, so this one is undone before the earlier setting of the same
  // variable.
  ScopedEnvironmentVariable no_xdg("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnvironmentVariable home("HOME", folder.path().string());
  EXPECT_EQ(app.GetDataFolder(), platform::os::WideFromUtf8((folder.path() / ".config").string()));
}

}  // namespace
