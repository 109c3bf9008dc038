#pragma once

#include "platform/browser/browser_engine.h"

#include <memory>
#include <string>
#include <vector>

// The embedded browser's application object: what the engine asks of the
// program while it starts (schemes, cookies, the switches of its processes)
// and the page script every page's top frame gets.
class ClientApp final : public platform::browser::EngineApplication {
 public:
  // Told what the engine tells the pages' side; each does nothing unless it
  // says otherwise.
  class RenderDelegate {
   public:
    virtual ~RenderDelegate() = default;
    virtual void OnWebKitInitialized(std::vector<platform::browser::ScriptExtension>& /*extensions*/) {}
  };

  ClientApp();

  // "res" and "elem": not standard, not local, not display-isolated.
  void OnRegisterCustomSchemes(std::vector<std::string>& schemes) override;
  // The cookieable schemes: "http" and "https".
  void OnContextInitialized(std::vector<std::string>& cookieable_schemes) override;
  // "proxy-auto-detect".
  void OnBeforeChildProcessLaunch(std::vector<std::string>& switches) override;
  // The script extension "v8/app", then every render delegate.
  void OnWebKitInitialized(std::vector<platform::browser::ScriptExtension>& extensions) override;

  const std::vector<std::string>& CookieableSchemes() const noexcept { return cookieable_schemes_; }
  void AddRenderDelegate(std::unique_ptr<RenderDelegate> delegate) { render_delegates_.push_back(std::move(delegate)); }

 private:
  std::vector<std::string> cookieable_schemes_;
  std::vector<std::unique_ptr<RenderDelegate>> render_delegates_;
};

// The one render delegate of this program: every default.
class ClientRenderDelegate final : public ClientApp::RenderDelegate {};

// The code of the extension "v8/app": QvCommand (and qvCommand, the same),
// app.sendMessage and app.asyncCall with their argument rules, conversions
// and callbacks.
const std::string& ClientAppExtensionCode();
