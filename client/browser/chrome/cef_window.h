#pragma once

#include "client/browser/chrome/browser_create_record.h"
#include "client/browser/chrome/cef_smart_read_handler.h"
#include "client/browser/chrome/external_open_gate.h"
#include "platform/browser/browser_engine.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CefWindowOwner;
class QvChromeApp;

// The browser client of one embedded browser: it makes the browser in its
// owner's host window, filters every navigation and program-scheme request,
// serves "res" (and "elem") requests from the resource loader, shows the
// offline page when a load fails, relays load ends and page calls to its
// owner and answers calls that expect a reply. A page may call the program
// only when it is itself a "res:" page or an https page of a friendly host,
// and only while every page this client shows is one (a pop-up whose first
// page is still loading, or failed, shows none). Pages open https pages of
// other hosts in the user's browser only for a click of the user's, one at a
// time, and a pop-up only for a click (one a click). Pop-ups belong to the
// window: they go when its browser goes, and never become its browser. When
// not even the offline page can be shown, the owner hears so. GTK thread
// only; the owner and the browsers are each used under their own lock.
class CefWindow final : public platform::browser::BrowserViewClient, public std::enable_shared_from_this<CefWindow> {
 public:
  // The largest storage quota a page is granted: 20 MiB.
  static constexpr std::int64_t kMaxQuotaBytes = 20971520;

  explicit CefWindow(QvChromeApp& app);

  // Sets the owner and starts the browser in the record's parent window; the
  // browser's window reaches the owner through SetBrowserWindow. Returns 0.
  platform::ui::WindowHandle Create(const BrowserCreateRecord& record, CefWindowOwner* owner);
  // Loads in the main frame, only while the browser is not loading.
  void LoadURL(const std::string& url);
  void CloseBrowser();
  bool IsLoading();
  void SetOwner(CefWindowOwner* owner);
  void ClearParentWindow() { parent_window_ = 0; }

  enum class RequestVerdict { kAllow, kCancel, kOpenOutside };
  // The request filter's verdict, without opening anything: an https page
  // of a host that is not friendly belongs in the user's browser. An "elem"
  // URL may be replaced by the one its element number stands for; an https
  // request it allows is told to the application.
  RequestVerdict FilterRequest(std::wstring& url);
  std::optional<ResourceHandler> GetResourceHandler(const std::wstring& url);
  // One message of a page (already let through): true when handled.
  bool OnProcessMessageReceived(platform::browser::BrowserEngineView& browser,
                                const platform::browser::PageMessage& message, platform::browser::PageReply& reply);
  static bool OnQuotaRequest(std::int64_t new_size) { return new_size <= kMaxQuotaBytes; }
  // "res:" pages, and https pages of a friendly host.
  bool IsTrustedPage(const std::string& url);

  // ---- what the engine calls ----
  void OnAfterCreated(const std::shared_ptr<platform::browser::BrowserEngineView>& view) override;
  void OnBeforeClose(platform::browser::BrowserEngineView& view) override;
  platform::browser::NavigationDecision OnBeforeNavigation(
      platform::browser::BrowserEngineView& view, const platform::browser::NavigationRequest& request) override;
  std::optional<platform::browser::SchemeResponse> OnSchemeRequest(platform::browser::BrowserEngineView& view,
                                                                   const std::string& url) override;
  void OnLoadEnd(platform::browser::BrowserEngineView& view, int http_status) override;
  void OnLoadError(platform::browser::BrowserEngineView& view, const platform::browser::LoadError& error) override;
  void OnPageMessage(platform::browser::BrowserEngineView& view, const platform::browser::PageMessage& message,
                     platform::browser::PageReply& reply) override;
  bool OnPermissionRequest(platform::browser::BrowserEngineView& view, platform::browser::PermissionKind kind) override;
  void OnWebProcessTerminated(platform::browser::BrowserEngineView& view) override;

  struct Region {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Region&, const Region&) = default;
  };
  // Stored from "set_non_client_area"; nothing reads them.
  const Region& Caption() const noexcept { return caption_; }
  const std::map<std::string, Region>& Regions() const noexcept { return regions_; }
  std::shared_ptr<platform::browser::BrowserEngineView> Browser();
  std::size_t PopupCount();

 private:
  bool IsMainBrowser(const platform::browser::BrowserEngineView& view);
  // The page that sent a message may call the program.
  bool MayCallProgram(const std::string& page_url);
  // Opens the URL in the user's browser when the window's pacing allows;
  // a refusal is logged for the view's page.
  void OpenOutside(const std::wstring& url, platform::browser::BrowserEngineView& view);
  void LoadOfflinePage();
  // Neither the page nor the offline page can be shown.
  void CannotShowPages(const std::string& why);
  // Refuses a navigation with one line; a main page refused before the window
  // showed any leaves the offline page.
  platform::browser::NavigationDecision Refuse(platform::browser::BrowserEngineView& view,
                                               const platform::browser::NavigationRequest& request,
                                               platform::browser::Refusal kind);
  bool CallOwner(const std::string& name, const platform::browser::BridgeList& args,
                 platform::browser::BridgeList* reply);
  void StoreRegions(const platform::browser::BridgeList& args);

  QvChromeApp& app_;
  std::recursive_mutex owner_lock_;
  CefWindowOwner* owner_ = nullptr;  // guarded by owner_lock_
  std::recursive_mutex browser_lock_;
  std::shared_ptr<platform::browser::BrowserEngineView> browser_;              // guarded by browser_lock_
  int browser_id_ = 0;                                                         // guarded by browser_lock_
  std::vector<std::shared_ptr<platform::browser::BrowserEngineView>> popups_;  // guarded by browser_lock_
  platform::ui::WindowHandle parent_window_ = 0;
  std::string offline_page_;
  std::vector<std::string> js_functions_;
  Region caption_;
  std::map<std::string, Region> regions_;
  ExternalOpenGate open_gate_;
  bool gave_up_ = false;  // the owner heard that no page can be shown
};
