/*
 * Holds the process's application object and the services reached through it. The constructor
 * publishes the object, GetUIApp hands it out without taking ownership, and the destructor
 * withdraws it. Resource requests go to the loader it owns, external URLs to a replaceable opener,
 * and log records to its log queue.
 */
#include "client/browser/ui_app.h"

#include "platform/os/system_paths.h"
#include "platform/os/utf8.h"

#include <cstdlib>
#include <filesystem>

namespace {

UIApp* g_application = nullptr;

}  // namespace

std::filesystem::path UserApplicationDataFolder() {
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') return config;
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    return std::filesystem::path(home) / ".config";
  }
  return {};
}

UIApp::UIApp(std::unique_ptr<kzr::common_ui::ResourceLoader> loader)
    : loader_(loader ? std::move(loader) : std::make_unique<kzr::common_ui::ResourceLoader>()),
      url_opener_(XdgUrlOpener()) {
  // Set last, so a loader that throws during construction leaves the earlier pointer in place.
  g_application = this;
}

UIApp::~UIApp() {
  // A later object may have replaced this one; destroying the older must not withdraw the newer.
  if (g_application == this) g_application = nullptr;
}

UIApp* GetUIApp() noexcept { return g_application; }

kzr::common_ui::ResourceLoader* UIApp::GetResourceLoader() { return loader_.get(); }

std::shared_ptr<const OpenedUrl> UIApp::OpenUrlExternally(const std::wstring& url) {
  return url_opener_ ? url_opener_->Start(url) : nullptr;
}

void UIApp::OnNavigate(const std::wstring&) {}

bool UIApp::AllowNavigation(int, int) { return false; }

std::wstring UIApp::GetProgramFolder() {
  return platform::os::WideFromUtf8(platform::os::SystemPaths::ProgramFolder().string());
}

std::wstring UIApp::GetDataFolder() {
  const std::filesystem::path folder = UserApplicationDataFolder();
  if (folder.empty()) return {};
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // This test decides the result, not the error from create_directories: a path that exists as a
  // plain file gives an empty string.
  if (!std::filesystem::is_directory(folder, error)) return {};
  return platform::os::WideFromUtf8(folder.string());
}

int UIApp::GetLanguageId() { return 1033; }

int UIApp::Log(int level, const std::wstring& area, const std::wstring& component, const std::wstring& text) {
  loggers_.Add(kzr::ui::logs::LogRecord{level, area, component, text});
  return 0;
}
