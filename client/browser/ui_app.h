#pragma once

#include "client/browser/resource_loader.h"
#include "client/browser/url_opener.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace kzr::ui::logs {

// One record of the UI's log.
struct LogRecord {
  int level = 0;
  std::wstring area;
  std::wstring component;
  std::wstring text;
};

// The UI's log queue: it takes records only while a writer is attached; the
// client attaches none, so logging has no effect there.
class Loggers {
 public:
  using Writer = std::function<void(const LogRecord&)>;
  void Attach(Writer writer) { writer_ = std::move(writer); }
  void Add(const LogRecord& record) const {
    if (writer_) writer_(record);
  }

 private:
  Writer writer_;
};

}  // namespace kzr::ui::logs

// The embedded-browser side of the client's application object: the resource
// loader and the shell, folder, language and log operations its callers use
// without knowing the application. One per process; the constructor makes it
// the process's application (GetUIApp).
class UIApp {
 public:
  // Takes the loader; without one it makes a plain ResourceLoader (whose
  // error passes to the caller).
  explicit UIApp(std::unique_ptr<kzr::common_ui::ResourceLoader> loader = nullptr);
  virtual ~UIApp();
  UIApp(const UIApp&) = delete;
  UIApp& operator=(const UIApp&) = delete;

  virtual kzr::common_ui::ResourceLoader* GetResourceLoader();
  virtual kzr::common_ui::ModuleHandle GetInstanceHandle() = 0;
  // Opens the URL in the user's programs: what was started (null when
  // nothing was), which a caller may ask whether it still runs.
  virtual std::shared_ptr<const OpenedUrl> OpenUrlExternally(const std::wstring& url);
  virtual void OnNavigate(const std::wstring& url);
  virtual bool AllowNavigation(int reserved1, int reserved2);
  // The folder of the program file, without a trailing '/'; empty when the
  // program's path cannot be read.
  virtual std::wstring GetProgramFolder();
  // The user's configuration folder ($XDG_CONFIG_HOME or ~/.config),
  // created when missing; empty when there is none.
  virtual std::wstring GetDataFolder();
  virtual int GetLanguageId();
  virtual int Log(int level, const std::wstring& area, const std::wstring& component, const std::wstring& text);

  void SetUrlOpener(std::shared_ptr<UrlOpener> opener) { url_opener_ = std::move(opener); }
  const std::shared_ptr<UrlOpener>& GetUrlOpener() const noexcept { return url_opener_; }
  kzr::ui::logs::Loggers& Loggers() noexcept { return loggers_; }

 private:
  kzr::ui::logs::Loggers loggers_;
  std::unique_ptr<kzr::common_ui::ResourceLoader> loader_;
  std::shared_ptr<UrlOpener> url_opener_;
};

// The process's application object; null before one is built (and after it
// is gone).
UIApp* GetUIApp() noexcept;

// The user's application-data folder: $XDG_CONFIG_HOME, else ~/.config (a
// relative variable counts as none); empty when neither names one.
std::filesystem::path UserApplicationDataFolder();
