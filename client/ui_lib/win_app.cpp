/*
 * Tracks the latest application object; destroying an older one leaves the newer current.
 */
#include "client/ui_lib/win_app.h"

namespace {

WinApp* g_current_app = nullptr;

}  // namespace

WinApp::WinApp() { g_current_app = this; }

WinApp::~WinApp() {
  if (g_current_app == this) g_current_app = nullptr;
}

WinApp* WinApp::Current() noexcept { return g_current_app; }
