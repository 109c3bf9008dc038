/*
 * Takes a view from its creation to its end: it holds loads back until they may start, numbers the
 * pages that commit and tells the client of the close. A load waits in pending_url_ until the
 * filter's outcome is known and no counted signal of the view is running, then goes to WebKit
 * through StartPendingLoad. OnCommitted sets the page that IsShownPage checks message stamps
 * against. Close posts a message that leads to Destroy, whose destruction of the widget brings on
 * OnDestroyed.
 */
#include "platform/browser/browser_view.h"

#include "platform/browser/browser_context.h"
#include "platform/browser/browser_log.h"
#include "platform/browser/page_scripts.h"

#include <webkit2/webkit2.h>

namespace platform::browser {

std::shared_ptr<BrowserView> BrowserView::Create(BrowserContext& context, std::shared_ptr<BrowserViewClient> client,
                                                 int id, BrowserView* opener) {
  std::shared_ptr<BrowserView> view(new BrowserView(context, std::move(client), id, opener));
  // Build connects handlers that call shared_from_this, so a shared_ptr must own the view first.
  view->Build(opener);
  return view;
}

BrowserView::BrowserView(BrowserContext& context, std::shared_ptr<BrowserViewClient> client, int id,
                         BrowserView* opener)
    : context_(context),
      client_(std::move(client)),
      id_(id),
      popup_(opener != nullptr),
      refusals_(opener != nullptr ? opener->refusals_.ForAnotherView()
                                  : RefusalLog([&context](std::string_view line) { context.Log(line); })) {}

BrowserView::~BrowserView() {
  platform::ui::UnregisterTarget(window_);
  if (idle_source_ != 0) g_source_remove(idle_source_);
  if (view_ != nullptr) {
    // Disconnected before the widget goes, or its "destroy" signal would run OnDestroyed, whose
    // shared_from_this throws once no owner is left.
    g_signal_handlers_disconnect_by_data(view_, this);
    g_object_set_data(G_OBJECT(view_), "WndPtr", nullptr);
    if (!closed_) gtk_widget_destroy(popup_window_ != nullptr ? popup_window_ : GTK_WIDGET(view_));
    g_object_unref(view_);
  }
  if (manager_ != nullptr) {
    // A pop-up shares its opener's manager: only the handlers that have this view as their data
    // go.
    g_signal_handlers_disconnect_by_data(manager_, this);
    g_object_unref(manager_);
  }
}

GtkWidget* BrowserView::Widget() const { return GTK_WIDGET(view_); }

void BrowserView::LoadUrl(const std::string& url) {
  // A newer address replaces one still waiting: two calls within one signal leave one idle source,
  // which loads the second. Before the filter's outcome nothing is scheduled; OnFilterReady or
  // OnFilterFailed calls again.
  pending_url_ = url;
  load_pending_ = true;
  if (in_signal_ == 0 && filter_ready_) {
    StartPendingLoad();
  } else if (filter_ready_ && idle_source_ == 0) {
    idle_source_ = g_idle_add(
        [](gpointer data) -> gboolean {
          auto* view = static_cast<BrowserView*>(data);
          view->idle_source_ = 0;
          view->StartPendingLoad();
          return G_SOURCE_REMOVE;
        },
        this);
  }
}

void BrowserView::StartPendingLoad() {
  if (!load_pending_ || closed_) return;
  // Cleared before the client hears of a failure, so that a load it asks for in OnLoadError counts
  // as a new one.
  load_pending_ = false;
  if (!MayLoadWithoutFilter(pending_url_)) {
    const LoadError failure{pending_url_, 0, "no content filter", LoadErrorKind::kFailed};
    LogRefusal(Refusal::kLoadFailure, OriginOf(failure.url) + " (" + failure.text + ")");
    if (client_ != nullptr) client_->OnLoadError(*this, failure);
    return;
  }
  // Its navigation decision is the main frame's.
  program_load_url_ = pending_url_;
  webkit_web_view_load_uri(view_, pending_url_.c_str());
}

bool BrowserView::MayLoadWithoutFilter(const std::string& url) const {
  return !program_pages_only_ || context_.IsProgramPage(url);
}

bool BrowserView::IsLoading() const {
  return !closed_ && (load_pending_ || webkit_web_view_is_loading(view_) != FALSE);
}

std::string BrowserView::MainFrameUrl() const {
  const char* uri = view_ != nullptr ? webkit_web_view_get_uri(view_) : nullptr;
  return uri != nullptr ? uri : "";
}

void BrowserView::OnFilterReady(WebKitUserContentFilter* filter) {
  if (filter_ready_) return;
  // A pop-up's content manager is its opener's, which has it already.
  if (!popup_) webkit_user_content_manager_add_filter(manager_, filter);
  filter_ready_ = true;
  if (load_pending_) LoadUrl(pending_url_);
}

void BrowserView::OnFilterFailed() {
  if (filter_ready_) return;
  program_pages_only_ = true;
  // Says that the filter's outcome is known, not that there is a filter. Both flags are set before
  // LoadUrl, which may start the load at once.
  filter_ready_ = true;
  if (load_pending_) LoadUrl(pending_url_);
}

void BrowserView::Close() {
  // As a window's close: its destruction arrives as a posted message.
  if (!closed_) platform::ui::PostMessage(window_, platform::ui::message::kDestroy, 0, 0);
}

std::intptr_t BrowserView::WindowProc(std::uint32_t message, std::uintptr_t, std::intptr_t) {
  switch (message) {
    case platform::ui::message::kSetFocus:
      if (!closed_) gtk_widget_grab_focus(GTK_WIDGET(view_));
      return 0;
    case platform::ui::message::kDestroy: Destroy(); return 0;
    default: return 0;
  }
}

void BrowserView::Destroy() {
  if (closed_) return;
  const auto self = shared_from_this();
  gtk_widget_destroy(popup_window_ != nullptr ? popup_window_ : GTK_WIDGET(view_));
  // The view's "destroy" handler ran OnDestroyed.
}

void BrowserView::OnCommitted() {
  // The old page's origin is needed here, before the new address takes its place.
  if (!committed_url_.empty()) refusals_.PageGone(OriginOf(committed_url_));
  committed_url_ = MainFrameUrl();
  // The number moves on for a refused page too (shown 1, refused 2, next shown 3), so a stamp
  // never fits two pages of the view.
  ++generation_;
  program_load_url_.clear();
  // A page whose answer DecideResponse let on under this very address is not asked about twice.
  const bool answered = !main_answer_.empty() && committed_url_ == main_answer_;
  main_answer_.clear();
  // The engine asks nothing about the answer of some main pages (about:blank):
  // such a page was let on while its frame was unknown.
  committed_ = false;
  if (!answered && !AskKnowingFrame(committed_url_, NavigationFrame::kMain)) {
    // Its end is no news; what the client loads instead is.
    failed_ = true;
    return;
  }
  committed_ = true;
  // The page's relay learns its number; messages it sent before wait for it.
  const std::string call = DocumentHookCall(id_, generation_);
  webkit_web_view_evaluate_javascript(view_, call.c_str(), -1, kBridgeWorld, nullptr, nullptr, nullptr, nullptr);
}

bool BrowserView::IsShownPage(const DocumentStamp& stamp) const {
  return committed_ && stamp.generation == generation_ && OriginOf(stamp.url) == OriginOf(committed_url_);
}

void BrowserView::OnDestroyed() {
  if (closed_) return;
  // The client or ForgetView may give up the last other hold on the view; this one lasts until the
  // members below are done with.
  const auto self = shared_from_this();
  closed_ = true;
  load_pending_ = false;
  refusals_.ViewGone(OriginOf(committed_url_));
  if (client_ != nullptr) client_->OnBeforeClose(*this);
  context_.ForgetView(id_);
  // The client may own this view no longer; the pop-ups it opened stay theirs.
  client_.reset();
}

}  // namespace platform::browser
