/*
 * Ties the engine's callbacks for one embedded browser to the owner that hosts it. Create only
 * asks for a view; the browser is held from OnAfterCreated until OnBeforeClose, and the methods in
 * between look it up under its lock. Load ends and permitted page messages go on to the owner. A
 * failed load leads to the offline page, and the owner is told only when that page cannot be shown
 * either. SetOwner takes the same lock as the calls to the owner, so an owner that has been
 * cleared is not called again.
 */
#include "client/browser/chrome/cef_window.h"

#include "client/browser/chrome/cef_window_owner.h"
#include "client/browser/chrome/qv_chrome_app.h"
#include "platform/browser/browser_log.h"
#include "platform/os/utf8.h"

#include <algorithm>
#include <utility>

using platform::browser::BridgeList;
using platform::browser::BrowserEngineView;

CefWindow::CefWindow(QvChromeApp& app) : app_(app), open_gate_(app.WindowClock()) {}

platform::ui::WindowHandle CefWindow::Create(const BrowserCreateRecord& record, CefWindowOwner* owner) {
  SetOwner(owner);
  parent_window_ = record.parent;
  offline_page_ = record.offline_page;
  js_functions_ = record.js_functions;
  // shared_from_this needs an object that a shared_ptr already owns, so this cannot move into the
  // constructor. The owner is set beforehand because OnAfterCreated reports the browser's window
  // to it.
  app_.Engine().CreateView(platform::browser::ViewCreateParams{record.parent, record.rect, record.initial_url},
                           shared_from_this());
  return 0;
}

void CefWindow::SetOwner(CefWindowOwner* owner) {
  const std::lock_guard lock(owner_lock_);
  owner_ = owner;
}

void CefWindow::LoadURL(const std::string& url) {
  const std::lock_guard lock(browser_lock_);
  // A request made during a load is dropped, not queued; CefWindowOwner::Navigate keeps the
  // address and tries again by timer.
  if (browser_ != nullptr && !browser_->IsLoading() && !url.empty()) browser_->LoadUrl(url);
}

void CefWindow::CloseBrowser() {
  const std::lock_guard lock(browser_lock_);
  // The reference stays in place here and is released in OnBeforeClose, once the engine reports
  // the close.
  if (browser_ != nullptr) browser_->Close();
}

bool CefWindow::IsLoading() {
  const std::lock_guard lock(browser_lock_);
  return browser_ != nullptr && browser_->IsLoading();
}

std::shared_ptr<BrowserEngineView> CefWindow::Browser() {
  const std::lock_guard lock(browser_lock_);
  return browser_;
}

std::size_t CefWindow::PopupCount() {
  const std::lock_guard lock(browser_lock_);
  return popups_.size();
}

bool CefWindow::IsMainBrowser(const BrowserEngineView& view) {
  const std::lock_guard lock(browser_lock_);
  return browser_ != nullptr && browser_id_ == view.Identifier();
}

void CefWindow::OnAfterCreated(const std::shared_ptr<BrowserEngineView>& view) {
  const std::lock_guard browser_lock(browser_lock_);
  if (view->IsPopup()) {
    // A pop-up lives while its window's browser does, and never becomes it.
    if (browser_ != nullptr) {
      popups_.push_back(view);
    } else {
      view->Close();
    }
    return;
  }
  // While a browser is held, a further view that is no pop-up is ignored, so browser_id_ goes on
  // naming the first.
  if (browser_ != nullptr) return;
  browser_ = view;
  browser_id_ = view->Identifier();
  const std::lock_guard owner_lock(owner_lock_);
  if (owner_ != nullptr) owner_->SetBrowserWindow(browser_->Window());
}

void CefWindow::OnBeforeClose(BrowserEngineView& view) {
  // Whatever this releases may be the last reference to this client.
  const auto self = shared_from_this();
  const std::lock_guard lock(browser_lock_);
  if (browser_ != nullptr && browser_id_ == view.Identifier()) {
    browser_.reset();
    // The window's pop-ups, and theirs, go with it; each leaves the list as it closes.
    for (const auto& popup : popups_) popup->Close();
    return;
  }
  // Finding nothing is normal: a pop-up turned away in OnAfterCreated was never put in the list.
  const auto popup = std::find_if(popups_.begin(), popups_.end(),
                                  [&](const auto& held) { return held->Identifier() == view.Identifier(); });
  if (popup != popups_.end()) popups_.erase(popup);
}

void CefWindow::OnLoadEnd(BrowserEngineView& view, int http_status) {
  // A pop-up's page is not the owner's.
  if (!IsMainBrowser(view)) return;
  const std::lock_guard lock(owner_lock_);
  if (owner_ != nullptr) owner_->OnLoadEnd(view, http_status);
}

void CefWindow::OnLoadError(BrowserEngineView& view, const platform::browser::LoadError& error) {
  // A load the filter refused or a newer one replaced failed nothing.
  if (error.kind == platform::browser::LoadErrorKind::kCancelled || !IsMainBrowser(view)) return;
  {
    // The inner scope gives the owner's lock back before the offline page is loaded. A failed
    // .webm address leaves the current page standing; without an owner that exception does not
    // apply.
    const std::lock_guard lock(owner_lock_);
    if (owner_ != nullptr && owner_->IsWebmUrl(platform::os::WideFromUtf8(error.url))) return;
  }
  // The offline page's own failure does not load it again.
  if (!offline_page_.empty() && error.url == offline_page_) {
    CannotShowPages("its offline page did not load (" + error.text + ")");
    return;
  }
  LoadOfflinePage();
}

void CefWindow::OnWebProcessTerminated(BrowserEngineView& view) {
  // A pop-up whose page has gone has nothing to show.
  if (!IsMainBrowser(view)) {
    view.Close();
    return;
  }
  // Loading the offline page again after its own process ended could repeat the same end without
  // limit, so this case gives up instead.
  if (offline_page_.empty() || view.MainFrameUrl() == offline_page_) {
    CannotShowPages("its web process ended while it showed the offline page");
    return;
  }
  LoadOfflinePage();
}

void CefWindow::LoadOfflinePage() {
  const std::lock_guard lock(browser_lock_);
  // This goes to the browser directly because LoadURL would drop the request if the browser still
  // counted as loading. The address check keeps an offline page already in place from being loaded
  // again.
  if (browser_ != nullptr && browser_->MainFrameUrl() != offline_page_ && !offline_page_.empty()) {
    browser_->LoadUrl(offline_page_);
  }
}

void CefWindow::CannotShowPages(const std::string& why) {
  // The flag is set and tested in one step, so later failures stop here. It is used up even when
  // no owner is set to hear the reason.
  if (std::exchange(gave_up_, true)) return;
  const std::lock_guard lock(owner_lock_);
  if (owner_ != nullptr) owner_->OnCannotShowPages(why);
}

void CefWindow::OnPageMessage(BrowserEngineView& view, const platform::browser::PageMessage& message,
                              platform::browser::PageReply& reply) {
  if (!MayCallProgram(message.page_url)) {
    // The log gets the page's origin and at most 64 characters of the message name, so a page
    // cannot fill it with a long one. No reply is sent for a refused message.
    view.LogRefusal(platform::browser::Refusal::kPageMessage,
                    platform::browser::OriginOf(message.page_url) + ": \"" + message.name.substr(0, 64) + "\"");
    return;
  }
  OnProcessMessageReceived(view, message, reply);
}

// The answer covers the whole window and not just the sender: with a trusted main page, one pop-up
// showing an untrusted page blocks the calls of both until it closes or moves on. Without a
// browser nothing passes.
bool CefWindow::MayCallProgram(const std::string& page_url) {
  // The sender's own page decides first; what else the window shows can only refuse.
  if (!IsTrustedPage(page_url)) return false;
  const std::lock_guard lock(browser_lock_);
  if (browser_ == nullptr || !IsTrustedPage(browser_->CommittedUrl())) return false;
  // A pop-up that shows no page (its first still loading, failed or refused)
  // has sent nothing and can send nothing.
  return std::all_of(popups_.begin(), popups_.end(),
                     [&](const auto& popup) { return !popup->HasContent() || IsTrustedPage(popup->CommittedUrl()); });
}

void CefWindow::OpenOutside(const std::wstring& url, BrowserEngineView& view) {
  UIApp* app = GetUIApp();
  if (app == nullptr) return;
  // The browser can be missing before it is created or after it has closed; such a request is
  // refused and logged like one that comes too soon.
  if (!open_gate_.MayOpen() || Browser() == nullptr) {
    view.LogRefusal(platform::browser::Refusal::kOpenOutside,
                    platform::browser::OriginOf(platform::os::Utf8FromWide(url)));
    return;
  }
  open_gate_.Opened(app->OpenUrlExternally(url));
}

bool CefWindow::CallOwner(const std::string& name, const BridgeList& args, BridgeList* reply) {
  // The lock is held for the whole call, so an owner being destroyed on another thread waits in
  // SetOwner until the call is over. It is recursive, so the owner may replace its browser, and
  // thereby call SetOwner, from inside the call.
  const std::lock_guard lock(owner_lock_);
  return owner_ != nullptr && owner_->CallJsFunction(name, args, reply);
}

bool CefWindow::OnProcessMessageReceived(BrowserEngineView&, const platform::browser::PageMessage& message,
                                         platform::browser::PageReply& reply) {
  const BridgeList& args = message.args;
  // The three arguments are the function's name, its argument list and the name to reply under.
  // With another count the message falls through to the end and reaches the owner as an ordinary
  // call named "asyncCall", with no place for an answer.
  if (message.name == "asyncCall" && args.size() == 3) {
    static const BridgeList kNoArguments;
    const std::string* name = args[0].Text();
    const BridgeList* call_args = args[1].List();
    const std::string* reply_name = args[2].Text();
    BridgeList answer;
    // An argument of the wrong type becomes an empty name or an empty list, so the owner decides
    // what to do with it. If the owner declines, the page is sent no reply.
    if (!CallOwner(name != nullptr ? *name : std::string(), call_args != nullptr ? *call_args : kNoArguments,
                   &answer)) {
      return false;
    }
    reply.Send(reply_name != nullptr ? *reply_name : std::string(), std::move(answer));
    return true;
  }
  if (message.name == "close") {
    CloseBrowser();
    return false;
  }
  if (message.name == "set_non_client_area") {
    StoreRegions(args);
    return false;
  }
  return CallOwner(message.name, args, nullptr);
}

void CefWindow::StoreRegions(const BridgeList& args) {
  if (args.empty() || args[0].List() == nullptr) return;
  for (const auto& item : *args[0].List()) {
    const BridgeList* region = item.List();
    // Each entry is a name followed by x, y, width and height, so five items are needed before
    // number(4) may be read. ["caption", 0, 0, 800, 30] sets the caption to 800 by 30 at the
    // origin; further items are ignored, and a value that is no integer counts as 0.
    if (region == nullptr || region->size() <= 4) continue;
    auto number = [&](std::size_t index) {
      const std::int32_t* value = (*region)[index].Int();
      return value != nullptr ? *value : 0;
    };
    const Region rectangle{number(1), number(2), number(3), number(4)};
    const std::string* name = (*region)[0].Text();
    const std::string key = name != nullptr ? *name : std::string();
    if (key == "caption") {
      caption_ = rectangle;
    } else {
      // A repeated name overwrites its rectangle, while names absent from this message keep theirs
      // from earlier ones.
      regions_[key] = rectangle;
    }
  }
}
