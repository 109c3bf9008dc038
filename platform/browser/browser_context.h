#pragma once

#include "platform/browser/browser_engine.h"
#include "platform/browser/browser_log.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitUserContentFilter WebKitUserContentFilter;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;
typedef struct _GTlsCertificate GTlsCertificate;

namespace platform::browser {

class BrowserView;
class HostWidget;

// The real engine: one WebKitGTK context with its website data, the program's
// schemes and content filter, the hosts and views made in it.
class BrowserContext final : public BrowserEngine {
 public:
  BrowserContext() = default;
  ~BrowserContext() override;
  BrowserContext(const BrowserContext&) = delete;
  BrowserContext& operator=(const BrowserContext&) = delete;

  // WebKitGTK runs its own processes: this one is always the program's.
  int ExecuteProcess(EngineApplication&) override { return -1; }
  bool Initialize(const EngineSettings& settings, EngineApplication& application) override;
  void RegisterSchemeHandlerFactory(const std::string& scheme, const std::string& domain,
                                    std::shared_ptr<SchemeHandlerFactory> factory) override;
  std::unique_ptr<BrowserHostWindow> CreateHost(WindowHandle window, std::function<void()> on_destroyed) override;
  void CreateView(const ViewCreateParams& params, std::shared_ptr<BrowserViewClient> client) override;
  void Log(std::string_view line) override { log_.Write(line); }
  void Shutdown() override;

  // ---- for the views and hosts ----
  WebKitWebContext* Context() const noexcept { return context_; }
  const EngineSettings& Settings() const noexcept { return settings_; }
  const std::vector<ScriptExtension>& Extensions() const noexcept { return extensions_; }
  // Null until the content filter is compiled; views load nothing before.
  WebKitUserContentFilter* Filter() const noexcept { return filter_; }
  // The filter could not be compiled (no room for it on the disk): views
  // load only the program's own pages.
  bool FilterFailed() const noexcept { return filter_failed_; }
  // A page of one of the program's schemes ("res:...").
  bool IsProgramPage(const std::string& url) const;
  void AddHost(HostWidget& host);
  void RemoveHost(HostWidget& host);
  GtkWidget* ViewWidget(WindowHandle browser_window) const;
  // A pop-up of `opener` for its page's new window; null when none can be made.
  GtkWidget* CreatePopup(BrowserView& opener, const std::shared_ptr<BrowserViewClient>& client);
  void ForgetView(int id);
  // A view of this context by its number; null when there is none.
  std::shared_ptr<BrowserView> FindView(int id) const;
  // Once per host and certificate: true when the deployment's roots vouch
  // for it and the host may now be loaded again.
  bool AllowCertificate(GTlsCertificate* certificate, const std::string& host);

 private:
  struct Signals;
  void StartFilter();
  void OnFilterCompiled(WebKitUserContentFilter* filter);
  void OnFilterFailed(const std::string& why);
  void ServeScheme(WebKitURISchemeRequest* request);

  EngineSettings settings_;
  BrowserLog log_;
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentFilter* filter_ = nullptr;
  bool filter_failed_ = false;
  std::vector<ScriptExtension> extensions_;
  std::vector<std::string> schemes_;
  std::map<std::string, std::shared_ptr<SchemeHandlerFactory>> factories_;
  std::map<WindowHandle, HostWidget*> hosts_;
  std::map<int, std::shared_ptr<BrowserView>> views_;
  std::set<std::pair<std::string, std::string>> allowed_certificates_;  // host, certificate PEM
  int next_view_id_ = 1;
  // Ends callbacks of a context that is gone (the filter's compile).
  std::shared_ptr<BrowserContext*> alive_ = std::make_shared<BrowserContext*>(this);
};

}  // namespace platform::browser
