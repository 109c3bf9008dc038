#pragma once

#include "client/browser/browser_window_params.h"
#include "client/browser/chrome/browser_create_record.h"
#include "client/browser/resource_data.h"
#include "platform/browser/browser_engine.h"
#include "platform/ui/messages.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CefWindow;
class QvChromeApp;
typedef struct _GtkWidget GtkWidget;

// WM_TIMER's browser retry.
inline constexpr std::uintptr_t kNavigateRetryTimer = 5000;
inline constexpr std::uint32_t kBackgroundColour = 0xF2F2F2;

// The window side of one embedded browser: it lives in a host window (a child
// widget the page's view lays over its widget element), makes the browser
// client when that window is created, shows a loading page before a web page,
// retries navigations that come while the browser loads, paints a plain
// background until a page has loaded, and tells the page's window when a page
// has loaded. Derived windows say which script functions pages may call and
// answer them. GTK thread only.
class CefWindowOwner {
 public:
  CefWindowOwner(QvChromeApp& app, BrowserWindowParams params);
  virtual ~CefWindowOwner();
  CefWindowOwner(const CefWindowOwner&) = delete;
  CefWindowOwner& operator=(const CefWindowOwner&) = delete;

  virtual void GetJsFunctions(std::vector<std::string>& names) = 0;
  // One call of a page; true when handled. `reply`, when given, receives
  // the results the page's callback gets.
  virtual bool CallJsFunction(const std::string& name, const platform::browser::BridgeList& args,
                              platform::browser::BridgeList* reply) = 0;
  virtual void OnLoadEnd(platform::browser::BrowserEngineView& browser, int http_status);
  virtual void Navigate(const std::wstring& url);
  virtual void SetBrowserWindow(platform::ui::WindowHandle browser_window);
  // True when the URL's extension is exactly ".webm".
  virtual bool IsWebmUrl(const std::wstring& url);
  // The in-place page's content for scheme kind 3 (which no URL has).
  virtual bool ServeInlineHtml(const std::wstring& url, const std::wstring& path, UrlSchemeKind kind,
                               ResourceData& out);
  virtual platform::ui::WindowHandle CreateBrowser(const BrowserCreateRecord& record);
  // The browser can show no page, not even the offline page (its engine
  // cannot run it): `why` says what failed. A window that would stay blank
  // closes; this one does nothing more.
  virtual void OnCannotShowPages(const std::string& why);

  // The host window's procedure calls this first for every message; only
  // WM_ERASEBKGND is marked handled.
  std::intptr_t HandleWindowMessage(platform::ui::WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
                                    std::intptr_t lparam, bool& handled);

  // Makes the host window's widget for the window `window` (before its
  // WM_CREATE); `on_destroyed` runs when the page's view destroys it.
  GtkWidget* CreateHostWindow(platform::ui::WindowHandle window, std::function<void()> on_destroyed);
  GtkWidget* HostWidget() const { return host_ != nullptr ? host_->Widget() : nullptr; }

  const BrowserWindowParams& Params() const noexcept { return params_; }
  const std::shared_ptr<CefWindow>& Client() const noexcept { return client_; }
  platform::ui::WindowHandle HostWindow() const noexcept { return host_window_; }
  platform::ui::WindowHandle BrowserWindow() const noexcept { return browser_window_; }
  bool PendingNavigation() const noexcept { return pending_navigation_; }
  bool Loaded() const noexcept { return loaded_; }
  QvChromeApp& App() const noexcept { return app_; }

 private:
  void OnCreate(platform::ui::WindowHandle window);
  void PostPageLoaded();

  QvChromeApp& app_;
  platform::ui::WindowHandle host_window_ = 0;
  platform::ui::WindowHandle browser_window_ = 0;
  std::shared_ptr<CefWindow> client_;
  bool pending_navigation_ = false;
  bool loaded_ = false;
  BrowserWindowParams params_;
  std::unique_ptr<platform::browser::BrowserHostWindow> host_;
};
