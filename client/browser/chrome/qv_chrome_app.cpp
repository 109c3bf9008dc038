/*
 * Carries the engine through its life in this process. ExecuteSubProcess makes the application
 * object, InitializeCef refuses to run without it and passes it to the engine with settings built
 * from the data folder, and CefShutdown ends the engine. Only a successful start sets
 * initialized_, so a shutdown without one, or a second one, does nothing.
 */
#include "client/browser/chrome/qv_chrome_app.h"

#include "client/browser/chrome/qv_stupid_scheme_factory.h"
#include "client/browser/qv_chrome_resource_loader.h"
#include "platform/os/utf8.h"

#include <sys/stat.h>

#include <filesystem>

namespace {

// Moves only the loader out, so the engine and clock are still in `parts` for the member
// initialisers that run after the base class.
std::unique_ptr<kzr::common_ui::ResourceLoader> LoaderOf(QvChromeAppParts& parts) {
  if (parts.loader) return std::move(parts.loader);
  return std::make_unique<kzr::QvChromeResourceLoader>();
}

std::unique_ptr<platform::browser::BrowserEngine> EngineOf(QvChromeAppParts& parts) {
  if (parts.engine) return std::move(parts.engine);
  return platform::browser::MakeBrowserEngine();
}

// An error while looking, such as a denied parent, counts as no directory instead of throwing.
bool IsDirectory(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

// The browser's folders are the user's alone, and so are the folders above
// them that are made for them.
void MakePrivateFolder(const std::filesystem::path& path) {
  if (IsDirectory(path)) return;
  // mkdir makes one level only, so parents come first: for a missing /a/b this makes /a, then
  // /a/b. The recursion stops at the root, which has no relative path.
  if (path.has_relative_path() && path.parent_path() != path) MakePrivateFolder(path.parent_path());
  ::mkdir(path.c_str(), 0700);
}

}  // namespace

QvChromeApp::QvChromeApp() : QvChromeApp(QvChromeAppParts{}) {}

// The logger given to friendly_ uses engine_, which is declared earlier and therefore outlives it.
QvChromeApp::QvChromeApp(QvChromeAppParts parts)
    : UIApp(LoaderOf(parts)),
      engine_(EngineOf(parts)),
      clock_(parts.clock != nullptr ? *parts.clock : platform::os::RealClock::Instance()),
      timers_(clock_),
      friendly_(FriendlyHosts::ReadPattern, [this](const std::string& line) { engine_->Log(line); }) {}

QvChromeApp::~QvChromeApp() { CefShutdown(); }

QvChromeApp* QvChromeApp::Current() noexcept { return dynamic_cast<QvChromeApp*>(GetUIApp()); }

int QvChromeApp::ExecuteSubProcess(kzr::common_ui::ModuleHandle module) {
  // Stored before the call below, because this class's GetInstanceHandle returns module_.
  module_ = module;
  UIApp* app = GetUIApp();
  main_arguments_ = app != nullptr ? app->GetInstanceHandle() : nullptr;
  application_ = std::make_shared<ClientApp>();
  const int result = engine_->ExecuteProcess(*application_);
  sub_process_ = result >= 0;
  return result;
}

bool QvChromeApp::InitializeCef(const std::wstring& user_agent, bool use_cache) {
  platform::browser::EngineSettings settings;
  settings.user_agent = platform::os::Utf8FromWide(user_agent);
  settings.log_severity = platform::browser::kLogSeverityError;
  if (GetUIApp() == nullptr || application_ == nullptr) return false;
  const std::wstring data_folder = GetDataFolder();
  if (data_folder.empty()) return false;
  const std::filesystem::path data = platform::os::PathFromWide(data_folder);
  const std::filesystem::path cache = data / "Cache";
  const std::filesystem::path log = data / "log";
  MakePrivateFolder(data);
  MakePrivateFolder(cache);
  MakePrivateFolder(log);
  // Folder creation reports no failure, so the result is tested here; without a log folder the
  // engine still starts, with logging disabled.
  if (!IsDirectory(log)) settings.log_severity = platform::browser::kLogSeverityDisabled;
  settings.log_file = log / "quorvium.log";
  if (use_cache) settings.cache_path = cache;
  settings.work_folder = cache;
  settings.ca_file = BrowserCaFile();
  const bool initialized = engine_->Initialize(settings, *application_);
  if (initialized) {
    initialized_ = true;
    engine_->RegisterSchemeHandlerFactory("res", "", std::make_shared<QvStupidSchemeFactory>());
  }
  return initialized;
}

void QvChromeApp::CefShutdown() {
  if (!initialized_) return;
  engine_->Shutdown();
  initialized_ = false;
}
