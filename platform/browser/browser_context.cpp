/*
 * Starts one WebKitGTK context, serves the program's schemes in it and keeps the views, hosts and
 * certificate exceptions that belong to it. Initialize asks the application for schemes, switches
 * and extensions, then starts compiling the content filter, whose result arrives later and is
 * passed to the views listed by then. A scheme request goes to the client of the view that made
 * it, or to a registered factory when there is no such client. Shutdown closes the views before it
 * releases the filter and the context.
 */
#include "platform/browser/browser_context.h"

#include "platform/browser/browser_view.h"
#include "platform/browser/host_widget.h"
#include "platform/browser/page_scripts.h"
#include "platform/browser/tls_chain.h"

#include <webkit2/webkit2.h>

#include <algorithm>

namespace platform::browser {

struct BrowserContext::Signals {
  // Owns the heap-allocated weak pointer from StartFilter and learns through it whether the
  // context was shut down meanwhile. Locking it does not keep the context alive, only the pointer
  // to it. The store and, when no context is left, the filter are released here.
  static void FilterSaved(GObject* store, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<std::weak_ptr<BrowserContext*>> alive(static_cast<std::weak_ptr<BrowserContext*>*>(data));
    GError* error = nullptr;
    WebKitUserContentFilter* filter =
        webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
    g_object_unref(store);
    const auto context = alive->lock();
    if (context == nullptr) {
      if (filter != nullptr) webkit_user_content_filter_unref(filter);
      g_clear_error(&error);
      return;
    }
    if (filter == nullptr) {
      (*context)->OnFilterFailed(error != nullptr ? error->message : "?");
      g_clear_error(&error);
      return;
    }
    (*context)->OnFilterCompiled(filter);
  }

  static void Scheme(WebKitURISchemeRequest* request, gpointer data) {
    static_cast<BrowserContext*>(data)->ServeScheme(request);
  }
};

BrowserContext::~BrowserContext() { Shutdown(); }

bool BrowserContext::Initialize(const EngineSettings& settings, EngineApplication& application) {
  // A repeated call keeps the running context and ignores the new settings; after Shutdown the
  // pointer is null and a full start follows.
  if (context_ != nullptr) return true;
  settings_ = settings;
  log_ = BrowserLog(settings.log_file, settings.log_severity != kLogSeverityDisabled);
  schemes_.clear();
  application.OnRegisterCustomSchemes(schemes_);
  std::vector<std::string> switches;
  application.OnBeforeChildProcessLaunch(switches);

  WebKitWebsiteDataManager* data =
      settings.cache_path.empty()
          ? webkit_website_data_manager_new_ephemeral()
          : webkit_website_data_manager_new("base-data-directory", settings.cache_path.c_str(), "base-cache-directory",
                                            settings.cache_path.c_str(), nullptr);
  if (std::find(switches.begin(), switches.end(), "proxy-auto-detect") != switches.end()) {
    webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_DEFAULT, nullptr);
  }
  webkit_website_data_manager_set_tls_errors_policy(data, WEBKIT_TLS_ERRORS_POLICY_FAIL);
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  if (!settings.cache_path.empty()) {
    const std::string cookies = (settings.cache_path / "cookies.sqlite").string();
    webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context_), cookies.c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  }
  for (const std::string& scheme : schemes_) {
    webkit_web_context_register_uri_scheme(context_, scheme.c_str(), Signals::Scheme, this, nullptr);
  }
  // The engine keeps cookies for http and https pages only, whatever else is named.
  std::vector<std::string> cookieable;
  application.OnContextInitialized(cookieable);
  extensions_.clear();
  application.OnWebKitInitialized(extensions_);
  // Shutdown drops this token, so a restart needs a new one, made before StartFilter takes a weak
  // pointer to it.
  alive_ = std::make_shared<BrowserContext*>(this);
  filter_failed_ = false;
  StartFilter();
  return true;
}

void BrowserContext::StartFilter() {
  const std::string folder = (settings_.work_folder / "ContentFilters").string();
  WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(folder.c_str());
  GBytes* rules = g_bytes_new_static(ContentFilterRules().data(), ContentFilterRules().size());
  // The save goes on after this returns and the rules are wrapped without a copy, so their bytes
  // must stay valid until it ends.
  webkit_user_content_filter_store_save(store, "veilpath", rules, nullptr, Signals::FilterSaved,
                                        new std::weak_ptr<BrowserContext*>(alive_));
  g_bytes_unref(rules);
}

// Takes over the caller's reference, which Shutdown releases. The copied map keeps the views alive
// and the loop valid even if a call adds or forgets one.
void BrowserContext::OnFilterCompiled(WebKitUserContentFilter* filter) {
  filter_ = filter;
  const auto views = views_;
  for (const auto& [id, view] : views) view->OnFilterReady(filter_);
}

void BrowserContext::OnFilterFailed(const std::string& why) {
  // Fail closed: without the filter no page of the web loads, and the views
  // show the program's own pages (the offline page) rather than nothing.
  Log("content filter not compiled: " + why);
  filter_failed_ = true;
  const auto views = views_;
  for (const auto& [id, view] : views) view->OnFilterFailed();
}

// The colon must follow the scheme directly: with "res" registered, "res:a" matches, while
// "resource:a" has an "o" at index 3 and does not. The length test comes first so that this index
// exists.
bool BrowserContext::IsProgramPage(const std::string& url) const {
  return std::any_of(schemes_.begin(), schemes_.end(), [&](const std::string& scheme) {
    return url.size() > scheme.size() && url.compare(0, scheme.size(), scheme) == 0 && url[scheme.size()] == ':';
  });
}

// The domain is not used: a factory answers for its whole scheme, and a later registration
// replaces the earlier one.
void BrowserContext::RegisterSchemeHandlerFactory(const std::string& scheme, const std::string&,
                                                  std::shared_ptr<SchemeHandlerFactory> factory) {
  factories_[scheme] = std::move(factory);
}

std::unique_ptr<BrowserHostWindow> BrowserContext::CreateHost(WindowHandle window, std::function<void()> on_destroyed) {
  return std::make_unique<HostWidget>(*this, window, std::move(on_destroyed));
}

void BrowserContext::AddHost(HostWidget& host) { hosts_[host.Window()] = &host; }

void BrowserContext::RemoveHost(HostWidget& host) {
  const auto found = hosts_.find(host.Window());
  // Comparing the pointer as well keeps a departing host from removing another one registered
  // since for the same window.
  if (found != hosts_.end() && found->second == &host) hosts_.erase(found);
}

GtkWidget* BrowserContext::ViewWidget(WindowHandle browser_window) const {
  for (const auto& [id, view] : views_) {
    if (view->Window() == browser_window) return view->Widget();
  }
  return nullptr;
}

// The view is listed before OnAfterCreated, so FindView already knows its number there, and the
// load comes last, once the client has the view. With an unregistered parent the widget is simply
// not embedded.
void BrowserContext::CreateView(const ViewCreateParams& params, std::shared_ptr<BrowserViewClient> client) {
  if (context_ == nullptr || client == nullptr) return;
  const int id = next_view_id_++;
  const auto view = BrowserView::Create(*this, client, id, nullptr);
  views_[id] = view;
  if (const auto host = hosts_.find(params.parent); host != hosts_.end()) host->second->Embed(view->Widget());
  client->OnAfterCreated(view);
  if (!params.url.empty()) view->LoadUrl(params.url);
}

// Unlike CreateView, this embeds nothing and loads nothing: the caller gets the widget.
GtkWidget* BrowserContext::CreatePopup(BrowserView& opener, const std::shared_ptr<BrowserViewClient>& client) {
  if (context_ == nullptr || client == nullptr) return nullptr;
  const int id = next_view_id_++;
  const auto view = BrowserView::Create(*this, client, id, &opener);
  views_[id] = view;
  client->OnAfterCreated(view);
  return view->Widget();
}

void BrowserContext::ForgetView(int id) { views_.erase(id); }

std::shared_ptr<BrowserView> BrowserContext::FindView(int id) const {
  const auto found = views_.find(id);
  return found != views_.end() ? found->second : nullptr;
}

bool BrowserContext::AllowCertificate(GTlsCertificate* certificate, const std::string& host) {
  gchar* pem = nullptr;
  g_object_get(certificate, "certificate-pem", &pem, nullptr);
  // The host is part of the key, so a certificate accepted for one host is checked anew for
  // another.
  const auto key = std::make_pair(host, std::string(pem != nullptr ? pem : ""));
  g_free(pem);
  // A second failure after the exception was granted is not retried again.
  if (allowed_certificates_.contains(key)) return false;
  if (!ChainVerifiesForHost(settings_.ca_file, certificate, host)) return false;
  // Recorded only after the chain verified, so a certificate that failed the check is checked
  // again next time.
  allowed_certificates_.insert(key);
  webkit_web_context_allow_tls_certificate_for_host(context_, certificate, host.c_str());
  return true;
}

void BrowserContext::ServeScheme(WebKitURISchemeRequest* request) {
  const std::string url = webkit_uri_scheme_request_get_uri(request);
  const std::string scheme = webkit_uri_scheme_request_get_scheme(request);
  WebKitWebView* web_view = webkit_uri_scheme_request_get_web_view(request);
  auto* view =
      web_view != nullptr ? static_cast<BrowserView*>(g_object_get_data(G_OBJECT(web_view), "WndPtr")) : nullptr;
  std::optional<SchemeResponse> response;
  // A view's client has the final word: when it returns nothing, the factory is not asked.
  if (view != nullptr && view->Client() != nullptr) {
    response = view->Client()->OnSchemeRequest(*view, url);
  } else if (const auto factory = factories_.find(scheme); factory != factories_.end() && factory->second) {
    response = factory->second->Create(scheme, url);
  }
  if (response && !response->redirect_url.empty()) {
    const char* current = web_view != nullptr ? webkit_web_view_get_uri(web_view) : nullptr;
    // A URL equal to the view's current one marks the main document. Its request is ended as
    // cancelled before the view loads the target; for another request the redirect is dropped and
    // ends as not found below.
    if (view != nullptr && current != nullptr && url == current) {
      GError* error = g_error_new_literal(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, "redirected");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      view->LoadUrl(response->redirect_url);
      return;
    }
    response.reset();
  }
  if (!response || response->data == nullptr) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // Neither branch copies the data. With a keeper, a heap copy of the shared pointer holds the
  // bytes until the last GBytes reference goes, which may be after this method returns.
  GBytes* bytes = response->keep == nullptr
                      ? g_bytes_new_static(response->data, response->size)
                      : g_bytes_new_with_free_func(
                            response->data, response->size,
                            [](gpointer keep) { delete static_cast<std::shared_ptr<const void>*>(keep); },
                            new std::shared_ptr<const void>(response->keep));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(response->size), response->mime_type.c_str());
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void BrowserContext::Shutdown() {
  // Each view leaves the list as it closes.
  while (!views_.empty()) {
    // The local pointer keeps the view alive while Destroy runs, even if that takes it out of the
    // map. The erase afterwards does nothing then, and otherwise makes sure that the loop ends.
    const auto view = views_.begin()->second;
    view->Destroy();
    views_.erase(view->Identifier());
  }
  // From here a filter compile still running finds no context and drops its result.
  alive_.reset();
  if (filter_ != nullptr) webkit_user_content_filter_unref(filter_);
  filter_ = nullptr;
  if (context_ != nullptr) g_object_unref(context_);
  context_ = nullptr;
  allowed_certificates_.clear();
}

}  // namespace platform::browser

namespace platform::browser {

std::unique_ptr<BrowserEngine> MakeBrowserEngine() { return std::make_unique<BrowserContext>(); }

}  // namespace platform::browser
