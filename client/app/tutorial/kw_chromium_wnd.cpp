/*
 * Joins an embedded browser's page to the client: window messages go to the shared browser window
 * code, and script calls become client commands. A call enters at CallJsFunction, RunScriptCommand
 * turns its text into a plan, and the plan is carried out through the parent dialog's message
 * queue and the sink's functions. The handle is registered in the constructor and serves
 * CreateWindow and the message code until the destructor unregisters it.
 */
#include "client/app/tutorial/kw_chromium_wnd.h"

#include "client/app/remote/script_command.h"
#include "client/ui_lib/qv_app.h"
#include "platform/os/utf8.h"

KWChromiumWnd::KWChromiumWnd(QvChromeApp& app, BrowserWindowParams params, BrowserCommandSink sink)
    : CefWindowOwner(app, std::move(params)), sink_(std::move(sink)), handle_(platform::ui::RegisterTarget(*this)) {}

KWChromiumWnd::~KWChromiumWnd() { platform::ui::UnregisterTarget(handle_); }

void KWChromiumWnd::CreateWindow(std::function<void()> on_destroyed) {
  CreateHostWindow(handle_, std::move(on_destroyed));
  platform::ui::SendMessage(handle_, platform::ui::message::kCreate, 0, 0);
}

std::intptr_t KWChromiumWnd::WindowProc(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
  bool handled = false;
  const std::intptr_t result = HandleWindowMessage(handle_, message, wparam, lparam, handled);
  // The framework's own procedure does nothing more for a child window.
  return handled ? result : 0;
}

void KWChromiumWnd::GetJsFunctions(std::vector<std::string>& names) { names = {"QvCommand", "qvCommand"}; }

bool KWChromiumWnd::CallJsFunction(const std::string& name, const platform::browser::BridgeList& args,
                                   platform::browser::BridgeList*) {
  if (name != "QvCommand" && name != "qvCommand") return false;
  RunScriptCommand(args);
  return true;
}

void KWChromiumWnd::OnCannotShowPages(const std::string& why) {
  // The close is posted to the parent dialog, not sent, so it does not run inside this call.
  platform::ui::PostMessage(static_cast<platform::ui::WindowHandle>(Params().parent), platform::ui::message::kClose, 0,
                            0);
  if (QvApp* app = QvApp::Current()) app->Report(L"browser window closed: " + platform::os::WideFromUtf8(why));
}

void KWChromiumWnd::RunScriptCommand(const platform::browser::BridgeList& args) {
  // Only the first argument counts; an empty list or a first argument without text does nothing,
  // yet CallJsFunction still reports the call as handled.
  const std::string* text = args.empty() ? nullptr : args.front().Text();
  if (text == nullptr) return;
  const ScriptCommandPlan plan = PlanScriptCommand(platform::os::WideFromUtf8(*text));
  const auto dialog = static_cast<platform::ui::WindowHandle>(Params().parent);
  if (plan.close_dialog) platform::ui::PostMessage(dialog, platform::ui::message::kClose, 0, 0);
  if (plan.store_dont_show && sink_.store_dont_show_tutorial) sink_.store_dont_show_tutorial();
  if (!sink_.queue_command) return;
  for (const std::wstring& command : plan.commands) sink_.queue_command(command, plan.dialog_owner ? dialog : 0);
}
