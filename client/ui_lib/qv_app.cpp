/*
 * Holds what the HTML windows of one process share and answers the library's questions with
 * defaults a derived application overrides. Construction checks the display and fills the behavior
 * list; InitInstance then gives the kit its style sheet and data loader. Windows enter and leave a
 * list of live hosts, through which elements, documents and window handles are traced back to the
 * window showing them. That list has a mutex because several threads may use it; the other members
 * have none. Desktop, full-screen and screen-reader helpers are made when first asked for, unless
 * a setter supplied them earlier.
 */
#include "client/ui_lib/qv_app.h"

#include "client/browser/ui_app.h"
#include "client/browser/url_opener.h"
#include "client/ui_lib/access_keys.h"
#include "client/ui_lib/command.h"
#include "client/ui_lib/cookie_hooks_adapter.h"
#include "client/ui_lib/dom_helpers.h"
#include "client/ui_lib/flash_host.h"
#include "client/ui_lib/full_screen_window.h"
#include "client/ui_lib/popup_desktop.h"
#include "client/ui_lib/qv_htm_base.h"
#include "client/ui_lib/qv_htm_message_box.h"
#include "client/ui_lib/res_loader.h"
#include "client/ui_lib/screen_reader.h"
#include "platform/os/clock.h"
#include "platform/os/outside_text.h"
#include "platform/os/utf8.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The exit code of a process whose user interface cannot start.
constexpr int kNoGuiExitCode = 666;
// Counted in wide characters: a command of 75 is logged as its first 60.
constexpr std::size_t kTrackedExcerpt = 60;
// OpenUrl's callers take a result above 32 as started, so 42 means success and the 2 below means
// failure.
constexpr std::intptr_t kShellStarted = 42;
constexpr std::intptr_t kShellFileNotFound = 2;

// Returns only when GTK has a display. gtk_init_check reports failure where gtk_init would end the
// process itself, which leaves room here for a message and a chosen exit code.
void RequireDisplay() {
  if (gtk_init_check(nullptr, nullptr)) return;
  std::fputs("GTK cannot be loaded to properly start GUI. Therefore process cannot continue.\n", stderr);
  // What to mend: the display the environment names, or that it names none.
  const char* display = std::getenv("DISPLAY");
  // A DISPLAY that is set but empty names no display either, so both cases get the same message.
  if (display == nullptr || *display == '\0') {
    std::fputs("No X display: the environment variable DISPLAY is not set.\n", stderr);
  } else {
    // The value comes from the environment and goes to a terminal, so control characters are taken
    // out before it is printed.
    const std::string name =
        platform::os::Utf8FromWide(platform::os::StripControlCharacters(platform::os::WideFromUtf8(display)));
    std::fprintf(stderr, "The X display \"%s\" that DISPLAY names cannot be opened.\n", name.c_str());
  }
  // _Exit does not promise to flush stdio buffers, so the messages are pushed out first.
  std::fflush(stderr);
  // Ends at once, without destructors or atexit handlers. POSIX passes a waiting parent only the
  // low eight bits of the code: 666 is 2 * 256 + 154, so a shell shows 154.
  std::_Exit(kNoGuiExitCode);
}

}  // namespace

// The atomic post-increment gives concurrent callers different numbers. A number is not handed
// back when its window goes, so ids are not reused.
int NextControlId() {
  static std::atomic<int> next{kFirstControlId};
  return next++;
}

// The initializers rely on the order of declaration in the class: clock_ comes before kit_, which
// is built on *clock_. The clock is borrowed, so one passed in the options must outlive the
// application and its kit.
QvApp::QvApp(QvAppOptions options)
    : clock_(options.clock != nullptr ? options.clock : &platform::os::RealClock::Instance()),
      loader_ca_file_(std::move(options.loader_ca_file)),
      kit_(std::make_shared<platform::htmlkit::Kit>(*clock_)) {
  if (options.require_display) RequireDisplay();
  // Inserting at the front keeps the list newest first, so after these two lines the accessible
  // factory stands before the access keys. FindBehavior takes the first match, so a later entry of
  // the same name would win.
  behaviors_.insert(behaviors_.begin(), std::make_shared<AccessKeysBehavior>());
  behaviors_.insert(behaviors_.begin(), std::make_shared<AccessibleFactoryBehavior>());
  screen_reader_ = 0;
  message_box_ = std::make_shared<QvHtmlMessageBox>();
  flash_registry_ = std::make_shared<EmptyClassRegistry>();
}

QvApp::~QvApp() = default;

// Null when there is no current application and also when the current one is not a QvApp; callers
// have to test it.
QvApp* QvApp::Current() noexcept { return dynamic_cast<QvApp*>(WinApp::Current()); }

bool QvApp::InitInstance() {
  InitHtmlEngine();
  return true;
}

// The behaviors are released before the base class shuts down. From here on FindBehavior finds
// nothing.
int QvApp::ExitInstance() {
  behaviors_.clear();
  return WinApp::ExitInstance();
}

void QvApp::InitHtmlEngine() {
  const ResLoader common(L"res:common.css", static_cast<int>(platform::htmlkit::DataKind::kStyle));
  if (!common.Found()) return;
  // The lambda captures nothing, so the kit may keep it without depending on this object's
  // lifetime.
  kit_->SetDataLoader([](std::string_view url, platform::htmlkit::DataKind kind) {
    return ResourceDataLoader(url, static_cast<int>(kind));
  });
  kit_->AppendMasterCss(common.Text());
}

// The list holds plain pointers and owns nothing: a host must unregister before it is destroyed.
// Duplicates are not filtered, so a host registered twice needs two calls of UnregisterHost, which
// removes one entry at a time and ignores an unknown host.
void QvApp::RegisterHost(QvHtm_Base* host) {
  const std::lock_guard lock(hosts_lock_);
  hosts_.push_back(host);
}

void QvApp::UnregisterHost(QvHtm_Base* host) {
  const std::lock_guard lock(hosts_lock_);
  if (const auto found = std::find(hosts_.begin(), hosts_.end(), host); found != hosts_.end()) hosts_.erase(found);
}

// Handle 0 is refused first, because a host whose window does not exist yet also reports 0 and
// would match. GetHwnd runs under hosts_lock_, which is not recursive, so it must not call back
// into the host list. The lock ends with the return; keeping the host alive afterwards is the
// caller's task.
QvHtm_Base* QvApp::FindHostByWindow(platform::ui::WindowHandle window) {
  if (window == 0) return nullptr;
  const std::lock_guard lock(hosts_lock_);
  for (QvHtm_Base* host : hosts_) {
    if (host->GetHwnd() == window) return host;
  }
  return nullptr;
}

// Returns what the detector finds without storing it. IsScreenReaderActive reads the separate
// flag, which changes only through SetScreenReaderFlag.
std::uint32_t QvApp::DetectScreenReader() {
  if (!screen_reader_detector_) screen_reader_detector_ = std::make_unique<ScreenReaderDetector>();
  return screen_reader_detector_->Detect();
}

void QvApp::SetScreenReaderSources(ScreenReaderSources sources) {
  screen_reader_detector_ = std::make_unique<ScreenReaderDetector>(std::move(sources));
}

FlashClassRegistry& QvApp::GetFlashClassRegistry() { return *flash_registry_; }

void QvApp::SetFlashClassRegistry(std::shared_ptr<FlashClassRegistry> registry) {
  // Null puts the empty registry back, so GetFlashClassRegistry always has an object to
  // dereference.
  flash_registry_ = registry ? std::move(registry) : std::make_shared<EmptyClassRegistry>();
}

// Compares addresses, not contents. Hosts are known by their top document, so for an element in a
// frame the caller passes document.Top(), as HostOfElement does.
QvHtm_Base* QvApp::FindHostByDocument(const platform::htmlkit::Document& document) {
  const std::lock_guard lock(hosts_lock_);
  for (QvHtm_Base* host : hosts_) {
    if (&host->GetDocument() == &document) return host;
  }
  return nullptr;
}

WndBase* QvApp::FindWindowByHandle(platform::ui::WindowHandle window) {
  if (window == 0) return nullptr;
  const std::lock_guard lock(hosts_lock_);
  for (QvHtm_Base* host : hosts_) {
    // A host need not be a framework window; the cast gives null for one that is not, and the
    // search goes on.
    auto* wnd = dynamic_cast<WndBase*>(host);
    if (wnd != nullptr && (wnd->GetSafeHwnd() == window || host->GetHwnd() == window)) return wnd;
  }
  return nullptr;
}

QvBehavior* QvApp::FindBehavior(std::string_view name) {
  for (const auto& behavior : behaviors_) {
    if (behavior->Name() == name) return behavior.get();
  }
  return nullptr;
}

std::shared_ptr<platform::htmlkit::EventHandler> QvApp::FindBehavior(std::string_view name,
                                                                     const platform::htmlkit::Element& element) {
  QvBehavior* behavior = FindBehavior(name);
  return behavior == nullptr ? nullptr : behavior->Attach(element);
}

void QvApp::StampLastPopupClosed() { last_popup_closed_ = static_cast<std::uint64_t>(clock_->Now().count()); }

PopupDesktop& QvApp::GetPopupDesktop() {
  if (!popup_desktop_) popup_desktop_ = std::make_unique<GtkPopupDesktop>(*clock_);
  return *popup_desktop_;
}

// Destroys the desktop held before, so references from GetPopupDesktop must not be kept across
// this call. Setting null makes the next GetPopupDesktop build the GTK one.
void QvApp::SetPopupDesktop(std::unique_ptr<PopupDesktop> desktop) { popup_desktop_ = std::move(desktop); }

FullScreenDetector& QvApp::GetFullScreenDetector() {
  if (!full_screen_) full_screen_ = std::make_unique<FullScreenDetector>(platform::ui::X11TopLevelWindows());
  return *full_screen_;
}

void QvApp::SetTopLevelWindows(std::shared_ptr<platform::ui::TopLevelWindows> windows) {
  full_screen_ = std::make_unique<FullScreenDetector>(std::move(windows));
}

// The defaults from here on suit an application without the feature: commands are not taken,
// values and conditions pass, and binary storage answers -1, where 0 would mean success.
bool QvApp::OnQvCommand(QvHtm_Command&) { return false; }
std::wstring QvApp::GetCssBaseUrl() { return {}; }
QvToasterManager* QvApp::GetToasterManager() { return nullptr; }
QvConfigFactory* QvApp::GetConfigFactory() { return nullptr; }
bool QvApp::ValidateValue(const platform::htmlkit::Value&, const std::wstring&, std::wstring&,
                          const platform::htmlkit::Element&) {
  return true;
}
bool QvApp::OnReservedTargetCommand(QvHtm_Command&) { return false; }
bool QvApp::GetHtmlFragment(const std::wstring&, std::wstring&) { return false; }
std::int32_t QvApp::WriteBinaryValue(const std::wstring&, const void*, std::uint32_t) { return -1; }
std::int32_t QvApp::ReadBinaryValue(const std::wstring&, void*, std::uint32_t, std::uint32_t*) { return -1; }
bool QvApp::IsScreenReaderActive() { return screen_reader_ != 0; }
bool QvApp::EvaluateCondition(const std::wstring&, const platform::htmlkit::Element&) { return true; }
std::int32_t QvApp::ReservedOperation() { return 0; }
void QvApp::OnValuesSaved() {}
bool QvApp::HasLocalizedLogo(int) { return false; }
ChildWindow QvApp::CreateBrowserWindow(BrowserWindowParams*) { return {}; }
void QvApp::TraceAccessibleEvent(const std::wstring&) {}
const RemoteContentPolicy& QvApp::GetRemoteContentPolicy() { return default_policy_; }

platform::htmlkit::CookieHooks QvApp::LoaderCookieHooks() const {
  return AdaptCookieHooks(build_cookie_, store_cookie_);
}

std::intptr_t QvApp::OpenUrl(const std::wstring& url) {
  UIApp* ui = GetUIApp();
  // Without a UI application the desktop's own opener serves. An application that supplies no
  // opener gets the failure code.
  const std::shared_ptr<UrlOpener> opener = ui != nullptr ? ui->GetUrlOpener() : XdgUrlOpener();
  return opener && opener->Open(url) ? kShellStarted : kShellFileNotFound;
}

void QvApp::Report(const std::wstring& line) {
  // Stripping control characters keeps a report on one line, even when its text comes from a
  // remote document.
  const std::string text = platform::os::Utf8FromWide(platform::os::StripControlCharacters(line));
  std::fprintf(stderr, "Veilpath: %s\n", text.c_str());
}

void QvApp::TrackIpmCommand(QvHtm_Command& command, QvHtm_Base* host) {
  // A command chain is not logged here, although QvBehav passes chains to this method as well.
  if (command.is_chain) return;
  const std::wstring verb = command.VerbText();
  const std::wstring excerpt = command.text.substr(0, kTrackedExcerpt);
  const platform::htmlkit::Element& element = command.source;
  const platform::htmlkit::Element frame = FindAncestor(element, "frame", SIZE_MAX);
  WndBase* main = MainWindow();

  std::wstring category;
  // The first matching case decides the category: a banner frame, then a window other than the
  // main one, then a place in the main window. A banner whose ipm_url is "promo" gives
  // "banner/promo/"; without that attribute it stays "banner/".
  if (frame && frame.Matches(".ipm_frame")) {
    category = L"banner/";
    if (const auto with_url = FindAncestor(frame, "[ipm_url]", SIZE_MAX)) {
      category += platform::os::WideFromUtf8(with_url.AttributeOr("ipm_url")) + L"/";
    }
  } else if (main == nullptr || host == nullptr || host->GetHwnd() != main->GetSafeHwnd()) {
    const std::wstring name = host != nullptr ? WithoutFirstEight(host->PageName()) : std::wstring();
    // DIALOG outweighs POPUP, and the search is case-sensitive: a name "OFFER_POPUP" gives
    // "popup/OFFER_POPUP", while "POPUP_DIALOG" gives "dialog/POPUP_DIALOG". A null host gives
    // "dialog/" alone.
    const bool popup = name.find(L"POPUP") != std::wstring::npos && name.find(L"DIALOG") == std::wstring::npos;
    category = (popup ? L"popup/" : L"dialog/") + name;
  } else if (element) {
    // Here host is known to be non-null, since the case before took a null one; ContentsPage below
    // depends on that. When nothing matches, the command is still logged, with an empty category.
    if (element.Matches("#taskbar *")) {
      category = L"menu";
    } else if (element.Matches(".tile")) {
      category = L"tile";
    } else if (const std::wstring* contents = host->ContentsPage()) {
      category = L"page/" + *contents;
    }
  }
  if (UIApp* ui = GetUIApp()) ui->Log(1, category, excerpt, verb);
}
