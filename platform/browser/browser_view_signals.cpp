/*
 * Turns the signals of WebKit and GTK into calls on a BrowserView and its client. A page's load
 * usually passes through DecidePolicy for the navigation, DecidePolicy again for the answer, and
 * LoadChanged for commit and finish; LoadFailed and TlsFailed take the ways out. Handlers that
 * call the client hold a SignalScope, which keeps the view alive and makes LoadUrl wait for an
 * idle callback. The flag failed_ links them: once set, the finish that follows is not reported as
 * a successful load. Messages of a main view and its pop-ups arrive at one handler, which finds
 * the sending view by the message's stamp.
 */
#include "platform/browser/browser_view_signals.h"

#include "platform/browser/browser_context.h"
#include "platform/browser/browser_log.h"
#include "platform/browser/browser_view.h"
#include "platform/browser/page_scripts.h"

#include <webkit2/webkit2.h>

#include <memory>

namespace platform::browser {
namespace {

// Marks the time a signal of the view runs: loads it asks for wait for its end.
class SignalScope {
 public:
  // A depth and not a flag, since scopes nest: a main view's own message opens two on the same
  // view, and in_signal_ goes 1, 2, 1, 0. A flag would be cleared by the inner one.
  explicit SignalScope(BrowserView& view, int& depth) : self_(view.shared_from_this()), depth_(depth) { ++depth_; }
  // Runs before self_ is released, so the counter, a member of the view, still exists even when
  // this scope is the view's last owner.
  ~SignalScope() { --depth_; }
  SignalScope(const SignalScope&) = delete;
  SignalScope& operator=(const SignalScope&) = delete;

 private:
  std::shared_ptr<BrowserView> self_;
  int& depth_;
};

int StatusOf(WebKitWebView* view) {
  WebKitWebResource* resource = webkit_web_view_get_main_resource(view);
  WebKitURIResponse* response = resource != nullptr ? webkit_web_resource_get_response(resource) : nullptr;
  // 0 stands for a load without a response, so the client can tell it from an HTTP status.
  return response != nullptr ? static_cast<int>(webkit_uri_response_get_status_code(response)) : 0;
}

// Refused by a navigation decision, or replaced by a newer load.
bool IsCancellation(const GError* error) {
  // G_IO_ERROR_CANCELLED is not among these: LoadFailed tries such an https load once more, and
  // reports it as kFailed if it is cancelled again.
  return g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
         g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
}

std::string HostOf(const char* uri) {
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (parsed == nullptr) return {};
  const char* host = g_uri_get_host(parsed);
  // The host belongs to the parsed URI, so it is copied before the unref. An address that does not
  // parse, or has no host, gives an empty string.
  std::string text = host != nullptr ? host : "";
  g_uri_unref(parsed);
  return text;
}

// The reply to one script message: {name, args} as the relay expects it.
class ScriptReply final : public PageReply {
 public:
  // Takes no reference to either pointer, so the reply object must not outlive the Message call
  // that makes it.
  ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context) : reply_(reply), context_(context) {}
  void Send(const std::string& name, BridgeList args) override {
    // A script message takes one reply: the first Send counts and later ones do nothing.
    if (sent_) return;
    sent_ = true;
    JSCValue* object = jsc_value_new_object(context_, nullptr, nullptr);
    JSCValue* name_value = MakeScriptValue(context_, BridgeValue(name));
    JSCValue* args_value = MakeScriptValue(context_, BridgeValue(std::move(args)));
    jsc_value_object_set_property(object, "name", name_value);
    jsc_value_object_set_property(object, "args", args_value);
    webkit_script_message_reply_return_value(reply_, object);
    // The object holds its own references to its properties, so the local ones are given back
    // here.
    g_object_unref(args_value);
    g_object_unref(name_value);
    g_object_unref(object);
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  bool sent_ = false;
};

}  // namespace

struct ViewSignalHandlers {
  static BrowserView& Of(gpointer data) { return *static_cast<BrowserView*>(data); }

  static void LoadChanged(WebKitWebView* web_view, WebKitLoadEvent event, gpointer data) {
    BrowserView& view = Of(data);
    SignalScope scope(view, view.in_signal_);
    switch (event) {
      case WEBKIT_LOAD_STARTED:
        view.failed_ = false;
        // An address of the program's still unmatched by now is dropped, or a page's later
        // navigation to the same address would pass for the program's load.
        view.program_load_url_.clear();
        break;
      case WEBKIT_LOAD_COMMITTED: view.OnCommitted(); break;
      case WEBKIT_LOAD_FINISHED:
        // A failed load also finishes; its failure was the news.
        if (view.failed_) break;
        // Only the first load that ends without failure shows the widget; a view whose loads have
        // all failed so far stays hidden.
        if (!view.shown_) {
          view.shown_ = true;
          gtk_widget_show(GTK_WIDGET(web_view));
        }
        // After a success the same address may have its one retry again.
        view.retried_url_.clear();
        if (view.client_ != nullptr) view.client_->OnLoadEnd(view, StatusOf(web_view));
        break;
      default: break;
    }
  }

  static gboolean LoadFailed(WebKitWebView* web_view, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
    BrowserView& view = Of(data);
    SignalScope scope(view, view.in_signal_);
    view.failed_ = true;
    // The engine's network side cancels a first https load now and then while
    // its own early connection to the server fails on the certificate: such a
    // load is tried once more before it counts as failed.
    // Not when a newer load has begun meanwhile.
    const char* current = webkit_web_view_get_uri(web_view);
    // With page A shown and B failing, the engine may name no address, B, or A again: B is still
    // the newest load. If it names another, C, that load has taken over and B is not retried.
    const bool newest = current == nullptr || g_strcmp0(current, uri) == 0 || current == view.committed_url_;
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) && uri != nullptr && g_str_has_prefix(uri, "https:") &&
        newest && !view.load_pending_ && view.retried_url_ != uri) {
      // Stored before the retry, which bounds it: the first cancellation of an address stores it
      // and loads again, the second finds it here and goes on to the report below. The scope makes
      // LoadUrl wait until this handler has returned.
      view.retried_url_ = uri;
      view.LoadUrl(uri);
      return TRUE;
    }
    LoadError failure{uri != nullptr ? uri : "", error->code, error->message,
                      IsCancellation(error) ? LoadErrorKind::kCancelled : LoadErrorKind::kFailed};
    if (failure.kind == LoadErrorKind::kFailed) {
      // The log gets the error's domain and code with the origin; the full address and the message
      // text go to the client alone.
      view.LogRefusal(Refusal::kLoadFailure, OriginOf(failure.url) + " (" + g_quark_to_string(error->domain) + " " +
                                                 std::to_string(error->code) + ")");
    }
    if (view.client_ != nullptr) view.client_->OnLoadError(view, failure);
    // No error page of the engine's own: the client shows the offline page.
    return TRUE;
  }

  static gboolean TlsFailed(WebKitWebView*, gchar* uri, GTlsCertificate* certificate, GTlsCertificateFlags,
                            gpointer data) {
    BrowserView& view = Of(data);
    SignalScope scope(view, view.in_signal_);
    if (!view.context_.AllowCertificate(certificate, HostOf(uri))) {
      view.LogRefusal(Refusal::kCertificate, OriginOf(uri));
      // With FALSE the engine goes on to emit "load-failed", so the client hears of the refusal
      // through LoadFailed.
      return FALSE;
    }
    // The load that met the certificate has ended all the same: the mark keeps its finish from
    // reaching the client as OnLoadEnd. The new load clears it when it starts.
    view.failed_ = true;
    view.LoadUrl(uri);
    return TRUE;
  }

  static gboolean DecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                               gpointer data) {
    BrowserView& view = Of(data);
    SignalScope scope(view, view.in_signal_);
    // Both kinds of decision are settled before the handler returns TRUE, so none is left open for
    // later.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
      // The answer tells the frame; what cannot be shown is not downloaded.
      const bool use =
          view.DecideResponse(uri != nullptr ? uri : "",
                              webkit_response_policy_decision_is_main_frame_main_resource(response) != FALSE) &&
          webkit_response_policy_decision_is_mime_type_supported(response);
      if (use) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    // A new window's request only reads the click credit here; Create is what spends it.
    if (view.DecideNavigation(RequestOf(view, action, type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION))) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }

  // Shared by DecidePolicy and Create, so that both judge a new window by the same rules. A
  // request without an address becomes an empty one.
  static NavigationRequest RequestOf(BrowserView& view, WebKitNavigationAction* action, bool new_window) {
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    return view.RequestFor(uri != nullptr ? uri : "", new_window,
                           webkit_navigation_action_is_user_gesture(action) != FALSE);
  }

  // The user's own click or key press in the view: it allows the page one
  // new window.
  static gboolean Input(GtkWidget*, GdkEvent*, gpointer data) {
    // A flag and not a count: three clicks without a window still allow one. FALSE lets the event
    // go on to the page.
    Of(data).input_credit_ = true;
    return FALSE;
  }

  static gboolean Permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
    BrowserView& view = Of(data);
    SignalScope scope(view, view.in_signal_);
    const PermissionKind kind =
        WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request) ? PermissionKind::kGeolocation : PermissionKind::kOther;
    // Without a client the request is denied. The refusal names the origin of the page shown,
    // which need not be that of the frame that asked.
    if (view.client_ != nullptr && view.client_->OnPermissionRequest(view, kind)) {
      webkit_permission_request_allow(request);
    } else {
      view.LogRefusal(Refusal::kPermission, OriginOf(view.committed_url_));
      webkit_permission_request_deny(request);
    }
    return TRUE;
  }

  static gboolean ContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return TRUE;  // pages get no context menu
  }

  static GtkWidget* Create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    BrowserView& view = Of(data);
    SignalScope scope(view, view.in_signal_);
    const NavigationRequest request = RequestOf(view, action, true);
    // The click is spent whatever becomes of the window.
    if (request.user_click) view.input_credit_ = false;
    // A new window's frame is already known as kMain, so DecideNavigation takes
    // kAllowUntilFrameKnown as a refusal here. A null return opens no window.
    if (!view.DecideNavigation(request)) return nullptr;
    return view.context_.CreatePopup(view, view.client_);
  }

  static void ReadyToShow(WebKitWebView*, gpointer data) {
    BrowserView& view = Of(data);
    if (view.popup_window_ != nullptr) gtk_widget_show(view.popup_window_);
  }

  static void Closed(WebKitWebView*, gpointer data) {
    BrowserView& view = Of(data);
    // A page may close the window it was opened in, never the program's.
    if (view.popup_window_ != nullptr) view.Close();
  }

  static void Terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    BrowserView& view = Of(data);
    const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                      : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit"
                                                                           : "was ended";
    view.context_.Log(std::string("web process ") + why + ": " + OriginOf(view.MainFrameUrl()));
    SignalScope scope(view, view.in_signal_);
    if (view.client_ != nullptr) view.client_->OnWebProcessTerminated(view);
  }

  // Needs no scope: OnDestroyed holds the view itself, and returns at once if the signal comes a
  // second time.
  static void Destroyed(GtkWidget*, gpointer data) { Of(data).OnDestroyed(); }

  // Messages of the pages of a main view and of its pop-ups (which share its
  // content manager). Only the page a view shows may call: not one it
  // replaced, nor one still sending while another loads.
  static gboolean Message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    BrowserView& receiver = Of(data);
    SignalScope receiving(receiver, receiver.in_signal_);
    const auto stamp = ReadDocumentStamp(value);
    const std::shared_ptr<BrowserView> sender = stamp ? receiver.context_.FindView(stamp->view) : nullptr;
    // The stamp is the page's own claim, so each part is checked: the view must exist, share this
    // content manager and show the stamped page. With main view 3 and its pop-up 4, a message
    // stamped 4 arrives at receiver 3 and is passed on as view 4's. A refusal is logged by the
    // receiver, as no sender is established yet.
    if (sender == nullptr || sender->manager_ != receiver.manager_ || !sender->IsShownPage(*stamp)) {
      receiver.LogRefusal(Refusal::kStaleMessage,
                          (stamp ? OriginOf(stamp->url) : std::string("(no page)")) + ": not the page shown");
      return TRUE;
    }
    // The sender may be another view than the receiver, and the client may load or close it while
    // it handles the message.
    SignalScope sending(*sender, sender->in_signal_);
    std::string refusal;
    auto message = ReadPageMessage(value, kBridgeLimits, refusal);
    if (!message) {
      sender->LogRefusal(Refusal::kPageMessage, OriginOf(sender->committed_url_) + ": " + refusal);
      return TRUE;
    }
    // Taken from the view's own record, not from the stamp, of which only the origin was compared.
    message->page_url = sender->committed_url_;
    ScriptReply answer(reply, jsc_value_get_context(value));
    if (sender->client_ != nullptr) sender->client_->OnPageMessage(*sender, *message, answer);
    return TRUE;
  }
};

void BrowserViewSignals::Connect(BrowserView& view) {
  GObject* object = G_OBJECT(view.view_);
  // The handlers get a bare pointer to the view; it stays valid because the view's destructor
  // disconnects them by that same pointer.
  g_signal_connect(object, "load-changed", G_CALLBACK(ViewSignalHandlers::LoadChanged), &view);
  g_signal_connect(object, "load-failed", G_CALLBACK(ViewSignalHandlers::LoadFailed), &view);
  g_signal_connect(object, "load-failed-with-tls-errors", G_CALLBACK(ViewSignalHandlers::TlsFailed), &view);
  g_signal_connect(object, "decide-policy", G_CALLBACK(ViewSignalHandlers::DecidePolicy), &view);
  g_signal_connect(object, "permission-request", G_CALLBACK(ViewSignalHandlers::Permission), &view);
  g_signal_connect(object, "context-menu", G_CALLBACK(ViewSignalHandlers::ContextMenu), &view);
  g_signal_connect(object, "create", G_CALLBACK(ViewSignalHandlers::Create), &view);
  g_signal_connect(object, "ready-to-show", G_CALLBACK(ViewSignalHandlers::ReadyToShow), &view);
  g_signal_connect(object, "close", G_CALLBACK(ViewSignalHandlers::Closed), &view);
  g_signal_connect(object, "web-process-terminated", G_CALLBACK(ViewSignalHandlers::Terminated), &view);
  g_signal_connect(object, "destroy", G_CALLBACK(ViewSignalHandlers::Destroyed), &view);
  // Handlers connected this way run before the widget's own, so the credit is there when the page
  // handles the click or key.
  g_signal_connect(object, "button-press-event", G_CALLBACK(ViewSignalHandlers::Input), &view);
  g_signal_connect(object, "key-press-event", G_CALLBACK(ViewSignalHandlers::Input), &view);
}

void BrowserViewSignals::ConnectMessages(BrowserView& view) {
  // The signal's detail must be the name the handler is registered under, and AddPageScripts
  // connects before it registers, so no message comes too early. It runs for main views only: with
  // a shared manager, a second connection would handle each message twice.
  const std::string signal = std::string("script-message-with-reply-received::") + kBridgeHandler;
  g_signal_connect(view.manager_, signal.c_str(), G_CALLBACK(ViewSignalHandlers::Message), &view);
}

}  // namespace platform::browser
