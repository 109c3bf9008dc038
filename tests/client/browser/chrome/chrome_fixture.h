#pragma once

#include "client/browser/chrome/cef_window.h"
#include "client/browser/chrome/cef_window_owner.h"
#include "client/browser/chrome/qv_chrome_app.h"
#include "client/browser/resource_loader.h"
#include "tests/fixtures/browser/fake_browser_engine.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Veilpath::testing {

// A loader over the test program's resources and a resource folder, that
// knows element numbers and may answer a redirect.
class ElementLoader final : public kzr::common_ui::ResourceLoader {
 public:
  explicit ElementLoader(const std::filesystem::path& program_folder) : ResourceLoader(program_folder) {}
  bool Load(ResourceRequest request, ResourceData& out) override;
  bool LoadElement(int element_id, std::wstring& url) override;

  std::map<int, std::wstring> elements;
  std::map<std::wstring, std::wstring> redirects;  // by URL
};

// What a test's opener started: running until the test says it ended.
class SettableOpenedUrl final : public OpenedUrl {
 public:
  bool Running() const override { return running; }
  bool running = false;
};

// The browser's application with a fake engine, recording what the browser
// asks of it.
class ChromeTestApp : public QvChromeApp {
 public:
  explicit ChromeTestApp(platform::os::Clock& clock, const std::filesystem::path& program_folder = {},
                         std::unique_ptr<platform::browser::BrowserEngine> engine = nullptr);

  std::shared_ptr<const OpenedUrl> OpenUrlExternally(const std::wstring& url) override {
    opened.push_back(url);
    return opener;
  }
  void OnNavigate(const std::wstring& url) override { navigated.push_back(url); }
  bool AllowNavigation(int, int) override {
    ++allow_navigation_asked;
    return false;
  }
  std::wstring GetDataFolder() override { return data_folder; }

  FakeBrowserEngine& Fake() { return *fake_; }
  ElementLoader& Loader() { return *loader_; }

  std::wstring data_folder;
  std::vector<std::wstring> opened;
  std::shared_ptr<SettableOpenedUrl> opener = std::make_shared<SettableOpenedUrl>();
  std::vector<std::wstring> navigated;
  int allow_navigation_asked = 0;

 private:
  struct Parts {
    ElementLoader* loader;
    FakeBrowserEngine* fake;
    QvChromeAppParts parts;
  };
  static Parts MakeParts(platform::os::Clock& clock, const std::filesystem::path& program_folder,
                         std::unique_ptr<platform::browser::BrowserEngine> engine);
  explicit ChromeTestApp(Parts&& parts);
  FakeBrowserEngine* fake_;
  ElementLoader* loader_;
};

// A page's window that keeps the page-loaded messages it gets.
class PageWindow final : public platform::ui::MessageTarget {
 public:
  PageWindow() : handle(platform::ui::RegisterTarget(*this)) {}
  ~PageWindow() override { platform::ui::UnregisterTarget(handle); }
  std::intptr_t WindowProc(std::uint32_t message, std::uintptr_t wparam, std::intptr_t) override {
    if (message == WM_BROWSER_PAGE_LOADED && wparam != 0) {
      loaded.push_back(*reinterpret_cast<const BrowserWindowParams*>(wparam));
    }
    return 0;
  }
  platform::ui::WindowHandle handle;
  std::vector<BrowserWindowParams> loaded;
};

// One call a page made of its owner.
struct OwnerCall {
  std::string name;
  platform::browser::BridgeList args;
  bool wants_reply = false;
};

// A browser window host with a window of its own, recording page calls.
class RecordingOwner : public CefWindowOwner, public platform::ui::MessageTarget {
 public:
  RecordingOwner(QvChromeApp& app, BrowserWindowParams params);
  ~RecordingOwner() override;

  // Makes the host window and sends it WM_CREATE; `on_destroyed` runs when
  // the host's widget goes (by default it is counted).
  void CreateWindow(std::function<void()> on_destroyed = nullptr);
  platform::ui::WindowHandle Handle() const noexcept { return handle_; }

  void GetJsFunctions(std::vector<std::string>& names) override { names = {"first", "second"}; }
  bool CallJsFunction(const std::string& name, const platform::browser::BridgeList& args,
                      platform::browser::BridgeList* reply) override;
  std::intptr_t WindowProc(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) override;
  void OnCannotShowPages(const std::string& why) override { cannot_show.push_back(why); }

  std::vector<OwnerCall> calls;
  std::vector<std::string> cannot_show;
  bool answer = true;
  platform::browser::BridgeList reply_with{std::int32_t{42}, "ok"};
  int host_destroyed = 0;

 private:
  platform::ui::WindowHandle handle_;
};

BrowserWindowParams MakeParams(const std::wstring& url, platform::ui::WindowHandle parent);

}  // namespace Veilpath::testing
