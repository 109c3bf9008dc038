#pragma once

#include "client/ui_lib/qv_app.h"
#include "tests/client/browser/chrome/chrome_fixture.h"
#include "tests/fixtures/loopback_server.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/fixtures/test_pki.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _GtkWidget GtkWidget;

namespace Veilpath::testing {

// The client's application for browser windows on the X display: the real
// engine in a state folder of its own, the test CA as the deployment's, and
// browser windows made for pages' widgets (or by a test) as recording owners.
class GuiChromeApp final : public QvApp, public QvChromeApp {
 public:
  GuiChromeApp(const std::filesystem::path& state, const std::string& ca_file);
  ~GuiChromeApp() override;

  std::wstring GetDataFolder() override { return state_; }
  std::string BrowserCaFile() override { return LoaderCaFile(); }
  std::shared_ptr<const OpenedUrl> OpenUrlExternally(const std::wstring& url) override {
    opened.push_back(url);
    return opener;
  }
  // Starts the engine on first use, as the client does; "{page}" in the
  // widget's URL becomes `page_url`.
  ChildWindow CreateBrowserWindow(BrowserWindowParams* params) override;
  void Report(const std::wstring& line) override { reports.push_back(line); }

  RecordingOwner* LastOwner() { return owners.empty() ? nullptr : last_owner_; }

  std::wstring page_url;
  std::vector<std::wstring> opened;
  // What every open started: it runs while a test says so.
  std::shared_ptr<SettableOpenedUrl> opener = std::make_shared<SettableOpenedUrl>();
  std::vector<std::wstring> reports;
  std::map<platform::ui::WindowHandle, std::unique_ptr<RecordingOwner>> owners;

 private:
  std::wstring state_;
  RecordingOwner* last_owner_ = nullptr;
};

// One engine for the whole program, as in the client; loopback servers with
// the test CA. Without a display with XTest every test skips.
class BrowserGui : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  // A browser window in a top-level window of its own (400 x 300 at 0, 0),
  // which `window_` then names; every such window goes at the test's end.
  RecordingOwner& OpenBrowser(const std::wstring& url, const std::string& loading = "res:loading.htm");
  // Destroys one of the test's top-level windows before the test's end.
  void CloseWindow(GtkWidget* window);
  // A pixel of a top-level window as the X server shows it; the window is
  // written to $VEILPATH_SCREENSHOTS/<name>.png when a name is given and the
  // variable is set.
  static std::uint32_t ScreenPixel(GtkWidget* window, int x, int y, const std::string& name = {});
  static WebKitWebView* WebView(RecordingOwner& owner);
  // The views of pop-ups on the display: each in a top-level window of its own.
  static std::vector<WebKitWebView*> PopUpViews();
  // The page's answer to a script, as text ("error: ..." when it threw).
  static std::string Evaluate(RecordingOwner& owner, const std::string& code);
  static std::string Evaluate(WebKitWebView* view, const std::string& code);
  // Waits until a page message of that name has reached the owner.
  static bool WaitForCall(RecordingOwner& owner, const std::string& name, std::size_t count = 1);
  static bool WaitForPagesLoaded(std::size_t count);
  static bool WaitUntilIdle(RecordingOwner& owner);
  static std::string LogText();
  // The view's pixels; written to $VEILPATH_SCREENSHOTS/<name>.png when set.
  static std::vector<std::uint32_t> Snapshot(RecordingOwner& owner, const std::string& name, int& width);

  std::string HttpsUrl(const std::string& host, const std::string& path) const;

  static inline std::unique_ptr<TempFolder> state_;
  static inline std::unique_ptr<TestPki> pki_;
  static inline std::unique_ptr<LoopbackServer> https_;
  static inline std::unique_ptr<LoopbackServer> http_;
  static inline std::unique_ptr<GuiChromeApp> app_;
  static inline std::unique_ptr<PageWindow> page_;
  GtkWidget* window_ = nullptr;
  std::vector<GtkWidget*> windows_;
};

}  // namespace Veilpath::testing
