#pragma once

#include "client/browser/chrome/client_app.h"
#include "client/browser/chrome/friendly_hosts.h"
#include "client/browser/ui_app.h"
#include "platform/browser/browser_engine.h"
#include "platform/os/clock.h"
#include "platform/ui/timers.h"

#include <memory>
#include <string>

// The user agent the client's browser windows identify with.
inline constexpr std::wstring_view kQvChromeUserAgent = L"Quorvium Chrome/3.1650.1562(Win) Veilpath";

// What a QvChromeApp is built from; each part left empty is the real one.
struct QvChromeAppParts {
  // Null: the client's loader, which opens the resource pack (its error
  // passes to the caller).
  std::unique_ptr<kzr::common_ui::ResourceLoader> loader;
  std::unique_ptr<platform::browser::BrowserEngine> engine;
  // The clock of browser windows' timers.
  platform::os::Clock* clock = nullptr;
};

// The process side of the embedded browser in the client's application
// object: the start of a process, the engine's start with the client's
// settings and the "res" scheme, and its shut-down. The client's application
// derives from it (UIApp's operations included). GTK thread only.
class QvChromeApp : public UIApp {
 public:
  QvChromeApp();
  explicit QvChromeApp(QvChromeAppParts parts);
  ~QvChromeApp() override;

  // The process's one, or null.
  static QvChromeApp* Current() noexcept;

  // The first thing the client does: 0 or more when this process was one of
  // the engine's own and has done its work (the caller ends with that code),
  // below 0 in the client's own process. The engine runs processes of its
  // own, so here it is always the client's.
  int ExecuteSubProcess(kzr::common_ui::ModuleHandle module);
  // Starts the engine in this process with the data folder's "Cache" (used
  // only with `use_cache`) and "log/quorvium.log". False, and nothing done,
  // without a data folder or before ExecuteSubProcess; the caller may try
  // again.
  bool InitializeCef(const std::wstring& user_agent, bool use_cache);
  // Closes every browser and drops the engine's context.
  void CefShutdown();

  bool IsSubProcess() const noexcept { return sub_process_; }
  bool IsCefInitialized() const noexcept { return initialized_; }

  // The module handle given at start.
  kzr::common_ui::ModuleHandle GetInstanceHandle() override { return module_; }
  // Roots trusted for https pages besides the system's: the deployment's CA
  // file where the client has one.
  virtual std::string BrowserCaFile() { return {}; }

  platform::browser::BrowserEngine& Engine() noexcept { return *engine_; }
  platform::ui::Timers& WindowTimers() noexcept { return timers_; }
  // The clock of browser windows' timers and pacing.
  platform::os::Clock& WindowClock() noexcept { return clock_; }
  FriendlyHosts& Friendly() noexcept { return friendly_; }
  const std::shared_ptr<ClientApp>& Application() const noexcept { return application_; }
  kzr::common_ui::ModuleHandle MainArguments() const noexcept { return main_arguments_; }

 private:
  std::unique_ptr<platform::browser::BrowserEngine> engine_;
  platform::os::Clock& clock_;
  platform::ui::Timers timers_;
  FriendlyHosts friendly_;
  std::shared_ptr<ClientApp> application_;
  kzr::common_ui::ModuleHandle module_ = nullptr;
  kzr::common_ui::ModuleHandle main_arguments_ = nullptr;
  bool sub_process_ = false;
  bool initialized_ = false;
};
