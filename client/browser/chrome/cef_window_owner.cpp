/*
 * Hosts one embedded browser in a page's window and steers what it loads. The create message
 * builds the client, and SetBrowserWindow later brings the browser's window, which is then fitted
 * to the host. An http address takes two loads: the loading page comes first, and its load end
 * starts the real address while pending_navigation_ is set. The load end after that posts a copy
 * of the parameters to the page's window.
 */
#include "client/browser/chrome/cef_window_owner.h"

#include "client/browser/chrome/cef_window.h"
#include "client/browser/chrome/qv_chrome_app.h"
#include "client/browser/url_functions.h"
#include "platform/os/utf8.h"

namespace {

// This matches https as well. It is case sensitive, so an address starting with "HTTP" is loaded
// directly, without the loading page.
bool StartsWithHttp(const std::wstring& url) { return url.starts_with(L"http"); }

}  // namespace

CefWindowOwner::CefWindowOwner(QvChromeApp& app, BrowserWindowParams params) : app_(app), params_(std::move(params)) {}

CefWindowOwner::~CefWindowOwner() {
  // The timer stops before anything is torn down, as its tick uses the client. The client is then
  // cut off from this owner, because others may hold references that keep it alive longer.
  if (host_window_ != 0) app_.WindowTimers().KillTimer(host_window_, kNavigateRetryTimer);
  if (client_ != nullptr) {
    client_->ClearParentWindow();
    client_->SetOwner(nullptr);
  }
  client_.reset();
  host_.reset();
}

GtkWidget* CefWindowOwner::CreateHostWindow(platform::ui::WindowHandle window, std::function<void()> on_destroyed) {
  host_ = app_.Engine().CreateHost(window, std::move(on_destroyed));
  return host_->Widget();
}

std::intptr_t CefWindowOwner::HandleWindowMessage(platform::ui::WindowHandle window, std::uint32_t message,
                                                  std::uintptr_t wparam, std::intptr_t, bool& handled) {
  namespace message_id = platform::ui::message;
  switch (message) {
    case message_id::kCreate: OnCreate(window); return 0;
    case message_id::kSize:
      // A size that arrives before the browser's window is not lost, since SetBrowserWindow does
      // its own fitting.
      if (browser_window_ != 0 && host_ != nullptr) host_->FitChild(browser_window_);
      return 0;
    case message_id::kSetFocus:
      if (browser_window_ != 0) platform::ui::PostMessage(browser_window_, message_id::kSetFocus, wparam, 0);
      return 0;
    case platform::ui::message::kEraseBackground:
      handled = true;
      // Once a page has loaded the host paints nothing. CreateBrowser clears browser_window_, so a
      // replacement browser gets the fill again until its window arrives.
      if (browser_window_ != 0 && loaded_) return 0;
      if (wparam != 0) reinterpret_cast<platform::browser::BackgroundPainter*>(wparam)->Fill(kBackgroundColour);
      return 1;
    case message_id::kTimer:
      if (wparam == kNavigateRetryTimer && client_ != nullptr && !client_->IsLoading()) {
        // The timer is stopped first because Navigate sets it anew if a load is running again.
        app_.WindowTimers().KillTimer(host_window_, kNavigateRetryTimer);
        Navigate(params_.url);
      }
      return 0;
    default: return 0;
  }
}

void CefWindowOwner::OnCreate(platform::ui::WindowHandle window) {
  host_window_ = window;
  const platform::ui::Rect rect = host_ != nullptr ? host_->ClientRect() : platform::ui::Rect{};
  pending_navigation_ = StartsWithHttp(params_.url);
  std::string initial_url;
  // An address wins over inline content when both are given.
  if (!params_.url.empty()) {
    initial_url = pending_navigation_ ? params_.loading : platform::os::Utf8FromWide(params_.url);
  } else if (!params_.content.empty()) {
    initial_url = "in-place://content.htm";
  } else {
    // A widget without a page shows the offline page rather than nothing.
    initial_url = params_.offline;
  }
  BrowserCreateRecord record{host_window_, rect, initial_url, params_.offline, {}};
  GetJsFunctions(record.js_functions);
  CreateBrowser(record);
}

platform::ui::WindowHandle CefWindowOwner::CreateBrowser(const BrowserCreateRecord& record) {
  if (client_ != nullptr) {
    client_->CloseBrowser();
    // The old browser closes later: nothing of it reaches this owner again.
    client_->SetOwner(nullptr);
    client_.reset();
  }
  // Until the new browser reports its window, size and focus messages must not go to the old one.
  browser_window_ = 0;
  client_ = std::make_shared<CefWindow>(app_);
  return client_->Create(record, this);
}

void CefWindowOwner::Navigate(const std::wstring& url) {
  // The address is stored before the loading check because the timer's tick reads it from here. Of
  // several calls during one load, the last one wins.
  params_.url = url;
  if (client_ != nullptr && client_->IsLoading()) {
    app_.WindowTimers().SetTimer(host_window_, kNavigateRetryTimer, platform::os::Milliseconds(200));
    return;
  }
  pending_navigation_ = StartsWithHttp(url);
  if (client_ == nullptr) return;
  client_->LoadURL(pending_navigation_ ? params_.loading : platform::os::Utf8FromWide(url));
}

void CefWindowOwner::OnLoadEnd(platform::browser::BrowserEngineView&, int) {
  loaded_ = true;
  if (pending_navigation_) {
    // Cleared before the second load, so that its load end reaches PostPageLoaded: an http address
    // brings two load ends but one post.
    pending_navigation_ = false;
    if (client_ != nullptr) client_->LoadURL(platform::os::Utf8FromWide(params_.url));
    return;
  }
  PostPageLoaded();
}

void CefWindowOwner::PostPageLoaded() {
  // The page's window gets its own copy: this owner may be gone when it runs.
  platform::ui::PostMessage(params_.parent, WM_BROWSER_PAGE_LOADED,
                            platform::ui::MakeMessagePayload(std::make_unique<BrowserWindowParams>(params_)), 0);
}

void CefWindowOwner::SetBrowserWindow(platform::ui::WindowHandle browser_window) {
  browser_window_ = browser_window;
  if (host_ != nullptr) host_->FitChild(browser_window_);
}

void CefWindowOwner::OnCannotShowPages(const std::string&) {}

bool CefWindowOwner::IsWebmUrl(const std::wstring& url) {
  const auto extension = GetExtension(url);
  return extension && *extension == L".webm";
}

bool CefWindowOwner::ServeInlineHtml(const std::wstring&, const std::wstring&, UrlSchemeKind kind, ResourceData& out) {
  if (static_cast<int>(kind) != 3 || params_.content.empty()) return false;
  // The result points into params_.content without a copy, so it is valid only while this owner
  // lives and the content stays unchanged.
  out.Data = reinterpret_cast<const std::uint8_t*>(params_.content.data());
  out.Size = static_cast<std::uint32_t>(params_.content.size());
  return true;
}
