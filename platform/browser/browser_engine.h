#pragma once

#include "platform/browser/bridge_jsc.h"
#include "platform/browser/bridge_value.h"
#include "platform/ui/messages.h"
#include "platform/ui/screen.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GtkWidget GtkWidget;

// The embedded browser as the program sees it: one engine per process (its
// context), browser views inside host windows, the requests and messages of
// their pages. The real engine runs WebKitGTK's own processes; tests hand in
// a fake. GTK thread only.
namespace platform::browser {

using platform::ui::WindowHandle;

// A script every page's top frame runs at document start, in the page's own
// world. It is called with one argument, `native`: native.send(name, list)
// sends a message to the program, native.onReply(function(name, list)) hears
// the replies, native.browserId is the view's number.
struct ScriptExtension {
  std::string name;
  std::string code;
};

// What the application object tells the engine while it starts.
class EngineApplication {
 public:
  virtual ~EngineApplication() = default;
  // The schemes of the program's own that views serve through their clients.
  virtual void OnRegisterCustomSchemes(std::vector<std::string>& schemes) = 0;
  // The schemes whose pages may keep cookies.
  virtual void OnContextInitialized(std::vector<std::string>& cookieable_schemes) = 0;
  // Switches of the engine's processes: "proxy-auto-detect" follows the
  // desktop's proxy settings.
  virtual void OnBeforeChildProcessLaunch(std::vector<std::string>& switches) = 0;
  virtual void OnWebKitInitialized(std::vector<ScriptExtension>& extensions) = 0;
};

inline constexpr int kLogSeverityError = 4;
inline constexpr int kLogSeverityDisabled = 99;

struct EngineSettings {
  std::string user_agent;
  // Site data (cookies, storage, cache) kept here; empty: in memory only.
  std::filesystem::path cache_path;
  // The engine's own files (its compiled content filter); must exist.
  std::filesystem::path work_folder;
  std::filesystem::path log_file;
  int log_severity = kLogSeverityError;
  // Roots trusted for https pages besides the system's (PEM); may be empty.
  std::string ca_file;
};

// The answer to a request of a program scheme: bytes with their type, or a
// redirect to another URL.
struct SchemeResponse {
  std::string mime_type;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  // Keeps the bytes alive while the engine reads them; null when they live
  // as long as the program.
  std::shared_ptr<const void> keep;
  std::string redirect_url;
};

class SchemeHandlerFactory {
 public:
  virtual ~SchemeHandlerFactory() = default;
  virtual std::optional<SchemeResponse> Create(const std::string& scheme, const std::string& url) = 0;
};

struct ViewCreateParams {
  WindowHandle parent = 0;  // the host window the view is laid in
  platform::ui::Rect rect;
  std::string url;  // may be empty
};

// The kinds of line a page's view logs (refusals, and loads that failed),
// each counted on its own.
enum class Refusal {
  kPageMessage,
  kStaleMessage,
  kNavigation,
  kRequest,
  kOpenOutside,
  kPermission,
  kCertificate,
  kPopup,
  kLoadFailure,
};

class BrowserEngineView {
 public:
  virtual ~BrowserEngineView() = default;
  virtual int Identifier() const = 0;
  virtual bool IsPopup() const = 0;
  // The browser's own window: WM_SETFOCUS focuses the page, WM_DESTROY
  // closes the view.
  virtual WindowHandle Window() const = 0;
  virtual void LoadUrl(const std::string& url) = 0;
  // Also while a load asked for is still waiting to start.
  virtual bool IsLoading() const = 0;
  // The URL being loaded while a load runs, else the page's.
  virtual std::string MainFrameUrl() const = 0;
  // The URL of the page shown (committed), whatever is being loaded; empty
  // before the first.
  virtual std::string CommittedUrl() const = 0;
  // True while the view shows a page it let on: not before its first commit,
  // nor while it shows a main page the client refused once it had committed.
  virtual bool HasContent() const = 0;
  // Closes the view and its page at once, whatever the page wants.
  virtual void Close() = 0;
  // One line of the browser's log about something the shown page was
  // refused, "<the kind's label>: <detail>": the first few of each kind are
  // written, the rest are counted and written as one line when the page goes.
  // A window's views (its main view and its pop-ups) share one allowance of
  // lines.
  virtual void LogRefusal(Refusal kind, std::string_view detail) = 0;
};

// Which frame a navigation is for. The engine tells the main frame from the
// others only when the program started the load, the answer arrives or a
// main page commits.
enum class NavigationFrame { kMain, kSub, kUnknown };

struct NavigationRequest {
  std::string url;
  bool new_window = false;
  NavigationFrame frame = NavigationFrame::kUnknown;
  // The user clicked (or pressed a key) for it, as the engine tells. A page
  // gets one new window of each click or key press of the user's in its view:
  // the others it asks for meanwhile carry no click.
  bool user_click = false;
  // The program loaded it into the view (LoadUrl); not a page's navigation.
  bool program_load = false;
};

enum class NavigationDecision {
  kAllow,
  kCancel,
  // Goes on while its frame is unknown: the client is asked again with the
  // frame known when its answer arrives, or, for a main page that has no
  // answer (about:blank), when it commits. A frame's document without an
  // answer (about:blank, srcdoc) stays allowed.
  kAllowUntilFrameKnown,
};

enum class LoadErrorKind {
  kFailed,
  // Refused by a navigation decision, stopped, or replaced by a newer load.
  kCancelled,
};

struct LoadError {
  std::string url;
  int code = 0;
  std::string text;
  LoadErrorKind kind = LoadErrorKind::kFailed;
};

enum class PermissionKind { kGeolocation, kOther };

// The answer to one page message: at most one, named (the call key).
class PageReply {
 public:
  virtual ~PageReply() = default;
  virtual void Send(const std::string& name, BridgeList args) = 0;
};

// What a view tells the program; a client may serve several views (a page's
// pop-ups share their opener's).
class BrowserViewClient {
 public:
  virtual ~BrowserViewClient() = default;
  virtual void OnAfterCreated(const std::shared_ptr<BrowserEngineView>& view) = 0;
  virtual void OnBeforeClose(BrowserEngineView& view) = 0;
  // Every navigation of every frame and every new window; then every
  // navigation's answer with its frame known, and a main page that commits
  // without an answer. A main page refused at its commit is shown already:
  // the view has no content then, and calls nothing.
  virtual NavigationDecision OnBeforeNavigation(BrowserEngineView& view, const NavigationRequest& request) = 0;
  // A request of a program scheme, of any frame; nothing: not found. A
  // redirect is followed for the main frame's document only.
  virtual std::optional<SchemeResponse> OnSchemeRequest(BrowserEngineView& view, const std::string& url) = 0;
  // The main frame's load ended (HTTP status, 0 for the program's schemes).
  virtual void OnLoadEnd(BrowserEngineView& view, int http_status) = 0;
  virtual void OnLoadError(BrowserEngineView& view, const LoadError& error) = 0;
  // A message of the page `view` shows, from that page itself (the message
  // names the page's URL as it was committed); messages of a page that is no
  // longer shown never arrive.
  virtual void OnPageMessage(BrowserEngineView& view, const PageMessage& message, PageReply& reply) = 0;
  virtual bool OnPermissionRequest(BrowserEngineView& view, PermissionKind kind) = 0;
  // The engine's process that ran the view's pages has ended (crashed, was
  // ended, or could not run): the view shows nothing until it loads again.
  virtual void OnWebProcessTerminated(BrowserEngineView& view) = 0;
};

// WM_ERASEBKGND's wParam: paints the host's background.
class BackgroundPainter {
 public:
  virtual ~BackgroundPainter() = default;
  virtual void Fill(std::uint32_t rgb) = 0;
};

// The child widget a browser window lives in. It sends its window WM_SIZE
// (lParam: width, height), WM_SETFOCUS and, while it paints, WM_ERASEBKGND
// (wParam: a BackgroundPainter; an answer of 0 leaves it unpainted).
class BrowserHostWindow {
 public:
  virtual ~BrowserHostWindow() = default;
  // Null without a display.
  virtual GtkWidget* Widget() const = 0;
  virtual platform::ui::Rect ClientRect() const = 0;
  // Sizes the browser window to the host's client area.
  virtual void FitChild(WindowHandle browser_window) = 0;
};

class BrowserEngine {
 public:
  virtual ~BrowserEngine() = default;
  // At a process's start: 0 or more when this process was one of the
  // engine's and has done its work (the caller ends with that code), below 0
  // in the program's own process.
  virtual int ExecuteProcess(EngineApplication& application) = 0;
  virtual bool Initialize(const EngineSettings& settings, EngineApplication& application) = 0;
  // Answers a program scheme's requests of views without a client.
  virtual void RegisterSchemeHandlerFactory(const std::string& scheme, const std::string& domain,
                                            std::shared_ptr<SchemeHandlerFactory> factory) = 0;
  // `on_destroyed` runs when the host's widget goes.
  virtual std::unique_ptr<BrowserHostWindow> CreateHost(WindowHandle window, std::function<void()> on_destroyed) = 0;
  // The view reaches the client through OnAfterCreated.
  virtual void CreateView(const ViewCreateParams& params, std::shared_ptr<BrowserViewClient> client) = 0;
  // One line of the browser's log; nothing once logging is off.
  virtual void Log(std::string_view line) = 0;
  // Closes every view and drops the context.
  virtual void Shutdown() = 0;
};

// The real engine over WebKitGTK.
std::unique_ptr<BrowserEngine> MakeBrowserEngine();

}  // namespace platform::browser
