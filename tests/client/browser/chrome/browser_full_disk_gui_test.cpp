// A browser window whose engine has no room for its data: the user's state
// folder lies on a full filesystem (a small tmpfs, mounted in a mount
// namespace of the test's own). The engine starts once a process, so the
// window runs in a child: this program again, under unshare(1), running only
// the child's test.
#include "client/browser/chrome/cef_window.h"
#include "platform/os/process.h"
#include "platform/os/utf8.h"
#include "platform/os/wait.h"
#include "tests/client/browser/chrome/chrome_gui_fixture.h"
#include "tests/fixtures/gui_input/gui_input.h"
#include "tests/fixtures/scoped_environment.h"

#include <gtk/gtk.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

using namespace Veilpath::testing;

// The folder the child mounts its full filesystem in; set for the child only.
constexpr const char* kFullFolderVariable = "VEILPATH_TEST_FULL_STATE_FOLDER";
constexpr const char* kUnshare = "/usr/bin/unshare";

// Fills the filesystem of `folder` until it has no room left.
bool Fill(const std::filesystem::path& folder) {
  std::ofstream filler(folder / "filler", std::ios::binary);
  const std::string block(4096, 'x');
  for (int i = 0; i < 1024 && filler.write(block.data(), static_cast<std::streamsize>(block.size())); ++i) {
    filler.flush();
  }
  return !filler;
}

TEST(BrowserOnAFullDisk, AWindowShowsTheOfflinePageNotABlankWindow) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: a tmpfs in a mount namespace of its own";
  if (::access(kUnshare, X_OK) != 0) GTEST_SKIP() << "no unshare(1) (util-linux)";
  if (!OpenTestDisplay()) GTEST_SKIP() << "no X display with XTest: run under xvfb-run";
  const TempFolder folder;
  const ScopedEnvironmentVariable child(kFullFolderVariable, folder.path().string());
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  ASSERT_FALSE(error);
  auto spawned = platform::os::Process::Spawn({.program = kUnshare,
                                               .arguments = {"--mount", "--propagation", "private", "--", self.string(),
                                                             "--gtest_filter=BrowserOnAFullDiskChild.*"}});
  ASSERT_NE(spawned.process, nullptr);
  std::string output;
  std::array<std::byte, 4096> buffer{};
  for (;;) {
    const auto read = spawned.output.ReadFor(buffer, std::chrono::seconds(60));
    if (read.status != platform::os::ReadStatus::kData) break;
    output.append(reinterpret_cast<const char*>(buffer.data()), read.bytes);
  }
  platform::os::WaitOne(spawned.process, std::chrono::seconds(10), platform::os::RealClock::Instance());
  EXPECT_EQ(spawned.process->ExitCode(), 0u) << output;
  EXPECT_NE(output.find("[       OK ] BrowserOnAFullDiskChild."), std::string::npos) << output;
}

// The child: the engine's data, cache and log folders are on a full tmpfs.
TEST(BrowserOnAFullDiskChild, TheTutorialsWindowShowsTheOfflinePage) {
  const char* folder = std::getenv(kFullFolderVariable);
  if (folder == nullptr) GTEST_SKIP() << "runs as BrowserOnAFullDisk's child";
  const std::filesystem::path full = std::filesystem::path(folder) / "full";
  std::filesystem::create_directories(full);
  ASSERT_EQ(::mount("tmpfs", full.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0700"), 0)
      << std::strerror(errno);
  ASSERT_TRUE(Fill(full)) << "the tmpfs took 4 MiB";
  ASSERT_TRUE(OpenTestDisplay());

  const TestPki pki;
  LoopbackServer https(pki.Valid());
  https.Script("/tutorial.htm", ScriptedAnswer{200, "<html><body>Welcome</body></html>", "text/html"});
  GuiChromeApp app(full / "veilpath", pki.CaFile());
  app.Friendly().SetSource([] { return std::wstring(LR"(127\.0\.0\.1)"); });
  app.ExecuteSubProcess(&kzr::common_ui::ProgramModule());
  PageWindow page;
  // As the tutorial's widget asks for it: the loading page, then its https page.
  BrowserWindowParams params =
      MakeParams(L"https://127.0.0.1:" + std::to_wstring(https.Port()) + L"/tutorial.htm", page.handle);
  const ChildWindow child = app.CreateBrowserWindow(&params);
  ASSERT_NE(child.widget, nullptr);
  RecordingOwner& owner = *app.owners.at(child.handle);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  gtk_container_add(GTK_CONTAINER(window), child.widget);
  gtk_widget_show_all(window);

  EXPECT_TRUE(PumpUntil(
      [&] { return owner.Client()->Browser()->CommittedUrl() == "res:offline.htm" && !owner.Client()->IsLoading(); },
      std::chrono::milliseconds(15000)))
      << owner.Client()->Browser()->MainFrameUrl();
  // As the X server shows it: the offline page's colour, not the host's grey.
  const auto shown = [] {
    const auto pixels = ScreenPixels(200, 150, 1, 1);
    return pixels.empty() ? 0xFFFFFFFFu : pixels.front();
  };
  EXPECT_TRUE(PumpUntil([&] { return shown() == 0x3050A0u; }, std::chrono::milliseconds(5000))) << std::hex << shown();
  SaveScreenshot("browser_full_disk", 0, 0, 400, 300);
  EXPECT_TRUE(owner.cannot_show.empty());
  // The https page was never asked for: without the engine's content filter
  // no page of the web loads.
  EXPECT_TRUE(https.Requests().empty());
  gtk_widget_destroy(window);
  Pump(std::chrono::milliseconds(20));
}

}  // namespace
