#pragma once

#include "client/ui_lib/command_chain_runner.h"
#include "client/ui_lib/htm_layout_cookie_manager.h"
#include "client/ui_lib/qv_behavior.h"
#include "client/ui_lib/remote_content_policy.h"
#include "client/ui_lib/screen_reader.h"
#include "client/ui_lib/win_app.h"
#include "platform/htmlkit/dom/kit.h"
#include "platform/htmlkit/dom/value.h"
#include "platform/htmlkit/load/cookies.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::os {
class Clock;
}

class QvHtm_Base;
class QvConfigFactory;
class QvToasterManager;
class PopupDesktop;
class FullScreenDetector;
class FlashClassRegistry;
class FlashControl;
namespace platform::ui {
class TopLevelWindows;
}
namespace platform::htmlkit {
class Document;
}
struct BrowserWindowParams;
typedef struct _GtkWidget GtkWidget;

// A window made for a page's widget: its handle and the GTK widget the view
// lays over the element.
struct ChildWindow {
  platform::ui::WindowHandle handle = 0;
  GtkWidget* widget = nullptr;
};

// The HTML message box of dialogs (OK refused by a validation rule): the
// library's own (QvHtmlMessageBox) unless the application sets another.
class HtmlMessageBox {
 public:
  virtual ~HtmlMessageBox() = default;
  virtual int Show(platform::ui::WindowHandle owner, const std::wstring& text, std::uint32_t style) = 0;
};
inline constexpr std::uint32_t MB_OK = 0;

struct QvAppOptions {
  // The clock of element timers and of the last-popup-closed tick; the real one when null.
  platform::os::Clock* clock = nullptr;
  // Open the display at construction; without one the process ends (666).
  bool require_display = true;
  // Trusted roots for pages the windows load over https; the system's when empty.
  std::string loader_ca_file;
};

// The application class of the HTML UI library: what every HTML window of the
// process shares (the kit, the command-chain runner, the behaviors pages
// attach by name, the live hosts) and the operations through which the
// library asks the application for commands, settings, persistence,
// fragments and browser windows.
class QvApp : public WinApp, public kzr::ui_lib::CookieHookSite {
 public:
  explicit QvApp(QvAppOptions options = {});
  ~QvApp() override;

  static QvApp* Current() noexcept;

  bool InitInstance() override;
  int ExitInstance() override;

  // Loads "res:common.css"; when found, installs the library's data loader
  // and the style sheet (mirrored for right-to-left languages) into the kit.
  void InitHtmlEngine();
  const std::shared_ptr<platform::htmlkit::Kit>& GetKit() const noexcept { return kit_; }
  platform::os::Clock& GetClock() const noexcept { return *clock_; }

  // The live hosts (any thread).
  void RegisterHost(QvHtm_Base* host);
  void UnregisterHost(QvHtm_Base* host);
  QvHtm_Base* FindHostByWindow(platform::ui::WindowHandle window);
  // The host showing that (top) document.
  QvHtm_Base* FindHostByDocument(const platform::htmlkit::Document& document);
  // The framework window of a live host by its own or its page's handle.
  WndBase* FindWindowByHandle(platform::ui::WindowHandle window);

  // The first behavior of that name (exact); with an element, its handler
  // for the element.
  QvBehavior* FindBehavior(std::string_view name);
  std::shared_ptr<platform::htmlkit::EventHandler> FindBehavior(std::string_view name,
                                                                const platform::htmlkit::Element& element);

  CommandChainRunner& ChainRunner() noexcept { return chain_runner_; }
  void SetScreenReaderFlag(std::uint32_t flag) noexcept { screen_reader_ = flag; }
  // Stamped by every dialog and popup that opens or goes away; milliseconds on the clock.
  void StampLastPopupClosed();
  std::uint64_t LastPopupClosedTick() const noexcept { return last_popup_closed_; }

  // What toasters appear on: the display's (made on first use) unless one was set.
  PopupDesktop& GetPopupDesktop();
  void SetPopupDesktop(std::unique_ptr<PopupDesktop> desktop);
  // Full-screen detection over the display's windows (made on first use)
  // unless others were set.
  FullScreenDetector& GetFullScreenDetector();
  void SetTopLevelWindows(std::shared_ptr<platform::ui::TopLevelWindows> windows);

  // ---- what the library asks of the application (slots 70 to 87) ----
  virtual bool OnQvCommand(QvHtm_Command& command);
  virtual std::wstring GetCssBaseUrl();
  virtual QvToasterManager* GetToasterManager();
  virtual QvConfigFactory* GetConfigFactory();
  virtual bool ValidateValue(const platform::htmlkit::Value& value, const std::wstring& rule, std::wstring& error,
                             const platform::htmlkit::Element& element);
  virtual bool OnReservedTargetCommand(QvHtm_Command& command);
  virtual bool GetHtmlFragment(const std::wstring& id, std::wstring& text);
  // 0 when stored.
  virtual std::int32_t WriteBinaryValue(const std::wstring& key, const void* data, std::uint32_t size);
  // 0 when read; `read` tells how many bytes came back (the buffer is left
  // as it was otherwise).
  virtual std::int32_t ReadBinaryValue(const std::wstring& key, void* buffer, std::uint32_t size, std::uint32_t* read);
  virtual bool IsScreenReaderActive();
  virtual bool EvaluateCondition(const std::wstring& condition, const platform::htmlkit::Element& element);
  virtual std::int32_t ReservedOperation();
  // Opens the URL in the user's programs: above 32 when started.
  virtual std::intptr_t OpenUrl(const std::wstring& url);
  virtual void OnValuesSaved();
  virtual bool HasLocalizedLogo(int reserved);
  virtual ChildWindow CreateBrowserWindow(BrowserWindowParams* params);
  virtual void TraceAccessibleEvent(const std::wstring& text);
  virtual void TrackIpmCommand(QvHtm_Command& command, QvHtm_Base* host);

  // Whether a screen reader runs (0: none, 1: one of unknown kind, 2 to 9:
  // the system's known readers); every dialog and popup asks when it is made.
  virtual std::uint32_t DetectScreenReader();
  // Where detection looks from now on (the user's session bus and /proc unless set).
  void SetScreenReaderSources(ScreenReaderSources sources);

  // ---- remote documents ----
  virtual const RemoteContentPolicy& GetRemoteContentPolicy();
  // One line about something the library refused or could not do (a remote
  // document's command, a setting not saved); on the standard error stream,
  // without control characters.
  virtual void Report(const std::wstring& line);
  const std::string& LoaderCaFile() const noexcept { return loader_ca_file_; }

  // Flash: where COM classes are registered (none on Linux unless set) and a
  // new control object for a Flash widget (none on Linux).
  FlashClassRegistry& GetFlashClassRegistry();
  void SetFlashClassRegistry(std::shared_ptr<FlashClassRegistry> registry);
  virtual std::shared_ptr<FlashControl> NewFlashControl() { return nullptr; }
  // ---- the kit's cookie hooks (set at start-up, before any window) ----
  void SetBuildCookieCallback(BuildCookieCallback callback) override { build_cookie_ = std::move(callback); }
  void SetStoreCookieCallback(StoreCookieCallback callback) override { store_cookie_ = std::move(callback); }
  // What every window's loader reaches the cookie store through; none
  // until both hooks are set.
  platform::htmlkit::CookieHooks LoaderCookieHooks() const;

  void SetHtmlMessageBox(std::shared_ptr<HtmlMessageBox> box) { message_box_ = std::move(box); }
  HtmlMessageBox* GetHtmlMessageBox() const noexcept { return message_box_.get(); }

 private:
  platform::os::Clock* clock_;
  std::string loader_ca_file_;
  BuildCookieCallback build_cookie_;
  StoreCookieCallback store_cookie_;
  std::shared_ptr<platform::htmlkit::Kit> kit_;
  CommandChainRunner chain_runner_;
  std::vector<std::shared_ptr<QvBehavior>> behaviors_;  // newest first
  std::uint32_t screen_reader_ = 0;
  std::vector<QvHtm_Base*> hosts_;  // guarded by hosts_lock_
  std::mutex hosts_lock_;
  std::uint64_t last_popup_closed_ = 0;
  RemoteContentPolicy default_policy_;
  std::shared_ptr<HtmlMessageBox> message_box_;
  std::shared_ptr<FlashClassRegistry> flash_registry_;
  std::unique_ptr<PopupDesktop> popup_desktop_;
  std::unique_ptr<ScreenReaderDetector> screen_reader_detector_;  // made when first asked
  std::unique_ptr<FullScreenDetector> full_screen_;
};

// The process-wide control-id counter of widget child windows and browser
// windows: 10000 first.
int NextControlId();
