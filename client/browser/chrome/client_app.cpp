/*
 * Fills the lists the engine hands over while it starts: schemes, process switches and script
 * extensions are appended to, while the cookie list is replaced.
 */
#include "client/browser/chrome/client_app.h"

ClientApp::ClientApp() : cookieable_schemes_{"http", "https"} {
  render_delegates_.push_back(std::make_unique<ClientRenderDelegate>());
}

void ClientApp::OnRegisterCustomSchemes(std::vector<std::string>& schemes) {
  schemes.push_back("res");
  // Without it an "elem" request would never reach the request filter.
  schemes.push_back("elem");
}

void ClientApp::OnContextInitialized(std::vector<std::string>& cookieable_schemes) {
  cookieable_schemes = cookieable_schemes_;
}

void ClientApp::OnBeforeChildProcessLaunch(std::vector<std::string>& switches) {
  switches.push_back("proxy-auto-detect");
}

void ClientApp::OnWebKitInitialized(std::vector<platform::browser::ScriptExtension>& extensions) {
  extensions.push_back({"v8/app", ClientAppExtensionCode()});
  // Delegates run after the push, in the order they were added, so what they append follows
  // "v8/app".
  for (const auto& delegate : render_delegates_) delegate->OnWebKitInitialized(extensions);
}
