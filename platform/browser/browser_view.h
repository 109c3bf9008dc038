#pragma once

#include "platform/browser/bridge_jsc.h"
#include "platform/browser/browser_engine.h"
#include "platform/browser/refusal_log.h"

#include <cstdint>
#include <memory>
#include <string>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitUserContentFilter WebKitUserContentFilter;

namespace platform::browser {

class BrowserContext;

// One WebKitWebView: a main view in its host, or a pop-up in a window of its
// own. It stays hidden until its first load ends, loads nothing before the
// context's content filter is in place (without one, only the program's own
// pages), and starts a load asked for while one of its own signals runs once
// that signal has returned. Every page it commits and lets on gets a number
// of its own; a page message is passed on only when its stamp names the page
// shown. Pages are loaded anew when shown again (no page cache), so that
// every page is named before it calls.
class BrowserView final : public BrowserEngineView,
                          public platform::ui::MessageTarget,
                          public std::enable_shared_from_this<BrowserView> {
 public:
  // A pop-up when `opener` is given: related to it (its process, settings,
  // content filter, page scripts and message handler), in a window of its
  // own shown when its page is ready.
  static std::shared_ptr<BrowserView> Create(BrowserContext& context, std::shared_ptr<BrowserViewClient> client, int id,
                                             BrowserView* opener);
  ~BrowserView() override;
  BrowserView(const BrowserView&) = delete;
  BrowserView& operator=(const BrowserView&) = delete;

  int Identifier() const override { return id_; }
  bool IsPopup() const override { return popup_; }
  WindowHandle Window() const override { return window_; }
  void LoadUrl(const std::string& url) override;
  bool IsLoading() const override;
  std::string MainFrameUrl() const override;
  std::string CommittedUrl() const override { return committed_url_; }
  bool HasContent() const override { return committed_; }
  void Close() override;
  void LogRefusal(Refusal kind, std::string_view detail) override { refusals_.Refuse(kind, detail); }

  std::intptr_t WindowProc(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) override;

  GtkWidget* Widget() const;
  BrowserViewClient* Client() const noexcept { return client_.get(); }
  void OnFilterReady(WebKitUserContentFilter* filter);
  // The context has no content filter and will have none: only the
  // program's own pages load.
  void OnFilterFailed();
  // Destroys the view now (the context's shut-down).
  void Destroy();

 private:
  friend struct BrowserViewSignals;
  friend struct ViewSignalHandlers;
  BrowserView(BrowserContext& context, std::shared_ptr<BrowserViewClient> client, int id, BrowserView* opener);
  void Build(BrowserView* opener);
  void AddPageScripts();
  void StartPendingLoad();
  void OnDestroyed();
  // A new page is shown: it gets the next number, and its relay is told. A
  // main page that had no answer to decide on is asked about now; one refused
  // gets no number (it calls nothing) and the view has no content.
  void OnCommitted();
  // The stamp names the page shown (its number, and its origin, which a
  // same-document navigation keeps).
  bool IsShownPage(const DocumentStamp& stamp) const;
  // A navigation as the view knows it: its frame, whether the program loaded
  // it, whether the user's click asked for it (`gesture`: as the engine
  // tells).
  NavigationRequest RequestFor(std::string url, bool new_window, bool gesture);
  // Asks the client; true lets the navigation on (one let on until its frame
  // is known is asked about again at its answer or commit).
  bool DecideNavigation(const NavigationRequest& request);
  // Asks the client about a navigation's answer, its frame now known.
  bool DecideResponse(const std::string& url, bool main_frame);
  bool AskKnowingFrame(const std::string& url, NavigationFrame frame);
  // Without a content filter: the program's own pages only.
  bool MayLoadWithoutFilter(const std::string& url) const;

  BrowserContext& context_;
  std::shared_ptr<BrowserViewClient> client_;
  int id_;
  bool popup_;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* manager_ = nullptr;  // a pop-up's is its opener's
  GtkWidget* popup_window_ = nullptr;
  WindowHandle window_ = 0;
  std::string pending_url_;
  std::string retried_url_;       // a load the engine cancelled on its own, tried again
  std::string committed_url_;     // the page shown
  std::uint64_t generation_ = 0;  // the page shown's number
  std::string program_load_url_;  // a load of the program's whose decision is still to come
  std::string main_answer_;       // the main frame's answer let on last, until a commit
  RefusalLog refusals_;
  bool load_pending_ = false;
  unsigned idle_source_ = 0;
  int in_signal_ = 0;
  bool filter_ready_ = false;
  bool program_pages_only_ = false;  // the context has no content filter
  bool input_credit_ = false;        // a click or key press of the user's not yet spent on a new window
  bool committed_ = false;
  bool shown_ = false;
  bool failed_ = false;
  bool closed_ = false;
};

}  // namespace platform::browser
