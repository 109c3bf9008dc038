#pragma once

#include "client/browser/chrome/cef_window_owner.h"
#include "client/ui_lib/win_app.h"
#include "platform/ui/messages.h"

#include <functional>
#include <string>
#include <vector>

// What a browser page's commands reach of the client.
struct BrowserCommandSink {
  // Queued as a remote command, with the owner window given (0: the main window).
  std::function<void(std::wstring text, platform::ui::WindowHandle owner)> queue_command;
  // [Veilpath] DontShowTutorial = "1", through the service.
  std::function<void()> store_dont_show_tutorial;
};

// The client's window for one embedded browser: a child of the page that
// asked for it, hosted in the widget the page's view lays over its element.
// Its pages may call "QvCommand" and "qvCommand" with a command text, which
// runs as the brace groups of PlanScriptCommand say. GTK thread only.
class KWChromiumWnd final : public WndBase, public CefWindowOwner, public platform::ui::MessageTarget {
 public:
  KWChromiumWnd(QvChromeApp& app, BrowserWindowParams params, BrowserCommandSink sink);
  ~KWChromiumWnd() override;

  // Makes the host window; `on_destroyed` runs when the page's view destroys it.
  void CreateWindow(std::function<void()> on_destroyed);

  platform::ui::WindowHandle GetSafeHwnd() const override { return handle_; }
  std::intptr_t WindowProc(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) override;
  void GetJsFunctions(std::vector<std::string>& names) override;
  bool CallJsFunction(const std::string& name, const platform::browser::BridgeList& args,
                      platform::browser::BridgeList* reply) override;

  // Its dialog would stay blank: it closes, with one report line.
  void OnCannotShowPages(const std::string& why) override;

  // A page's command text: closes the page's dialog, stores the opt-out,
  // queues what remains.
  void RunScriptCommand(const platform::browser::BridgeList& args);

 private:
  BrowserCommandSink sink_;
  platform::ui::WindowHandle handle_;
};
