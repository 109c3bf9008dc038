/*
 * Starts the client step by step and stops at the first step it cannot do without. A browser
 * sub-process or a second client leaves early, before the base library and the tasks are started.
 * The order carries dependencies: the command line is read before the single-instance check, the
 * UI language is chosen before the HTML engine starts, the events are made before the tasks that
 * wait on them, and the tray window is created before the first status is posted to it. A failed
 * step is reported through Fail, and ExitInstance then clears up whatever had been started.
 */
#include "client/app/core/cookie_store_setup.h"
#include "client/app/core/veilpath_app.h"
#include "client/app/notify/notify_server.h"
#include "client/app/settings/language_choice.h"
#include "client/app/shared/client_messages.h"
#include "client/app/shared/vpn_codes.h"
#include "client/app/system/client_crash_handler.h"
#include "client/app/system/network_change_watcher.h"
#include "client/app/system/user_folder.h"
#include "client/ui_lib/localisation.h"
#include "client/ui_lib/ui_language.h"
#include "kzr/base/base_library.h"
#include "platform/os/login_sessions.h"
#include "platform/os/utf8.h"

#include <unistd.h>

namespace {

// "/nogui" in any ASCII case: a letter of another script never stands in for one.
bool IsNoGuiSwitch(std::wstring_view argument) {
  constexpr std::wstring_view kSwitch = L"/nogui";
  if (argument.size() != kSwitch.size()) return false;
  for (std::size_t i = 0; i < kSwitch.size(); ++i) {
    const wchar_t c =
        argument[i] >= L'A' && argument[i] <= L'Z' ? static_cast<wchar_t>(argument[i] - L'A' + L'a') : argument[i];
    if (c != kSwitch[i]) return false;
  }
  return true;
}

}  // namespace

// Returns false in every case, so a failing step can report and leave in one statement.
bool CVeilpathApp::Fail(const std::string& step, const std::string& why) {
  Report(L"start failed at " + platform::os::WideFromUtf8(step) + L": " + platform::os::WideFromUtf8(why));
  return false;
}

// The switch "/nogui" (in any case) starts the client in the tray; other
// arguments are ignored.
void CVeilpathApp::ParseCommandLine() {
  words_.ShowWindowFlag = true;
  for (const std::wstring& argument : parts_.arguments) {
    if (IsNoGuiSwitch(argument)) words_.ShowWindowFlag = false;
  }
}

bool CVeilpathApp::EnforceSingleInstance() {
  // The folder has to be ready first, because the single-instance check is then given the same
  // folder.
  if (const std::string problem = PrepareUserFolder(parts_.user_folder, ::getuid()); !problem.empty()) {
    return Fail("the user's client folder", problem);
  }
  std::string problem;
  const auto outcome = single_instance_.Enforce(parts_.user_folder, parts_.session_id.value_or(1),
                                                words_.ShowWindowFlag.load(), problem);
  if (outcome == SingleInstance::Outcome::kAnotherRuns) {
    // Not a failure, so nothing is reported; the flag lets the caller tell this false from a
    // failed start.
    another_client_runs_ = true;
    return false;
  }
  if (outcome == SingleInstance::Outcome::kFailed) return Fail("the single-instance lock", problem);
  return true;
}

bool CVeilpathApp::InitInstance() {
  if (!parts_.session_id) parts_.session_id = platform::os::CallerSessionId();
  // A working-set size, the common controls and the input-method editor have
  // nothing to do here.
  if (const int result = ExecuteSubProcess(GetInstanceHandle()); result >= 0) {
    // A result of zero or more means this process did a browser sub-process's work and must not go
    // on to become a client.
    sub_process_result_ = result;
    return false;
  }
  if (parts_.install_crash_handler) InstallClientCrashHandler(settings_.GetClientFolder(L"DataFolder"));
  ParseCommandLine();
  if (!EnforceSingleInstance()) return false;
  // Without its folder the client runs without persistent cookies.
  SetUpCookieStore(*parts_.cookie_store, *this);
  if (kzr::base::cmnbInit(4) != 0) return Fail("the base library", "cmnbInit failed");
  // Tells ExitInstance that cmnbFree is due; after a failed cmnbInit it is not called.
  base_library_ready_ = true;

  UiLanguage = ChooseUiLanguage(settings_);
  UiLanguageSet = true;
  InitHtmlEngine();
  // From here on CreateBrowserWindow may start the browser engine.
  ui_ready_ = true;

  fragment_pool_ = std::make_unique<QvHtm_File>();
  if (!fragment_pool_->LoadPool()) return Fail("the fragment pool", "the page IDR_HTM_POOL is missing");
  main_dialog_ = std::make_unique<CVeilpathDialog>(
      MainWindowParts{words_, link_, settings_, [this](std::uint16_t) { fragment_pool_->ApplyLanguage(); },
                      [this] {
                        if (!tutorial_shown_) ShowTutorial(true);
                      },
                      [this](std::wstring& url) { return remote_content_.BuildRemoteContentUrl({}, url, 0); }});
  SetMainWindow(main_dialog_.get());

  // Before anything of the client can be seen (its sockets, its windows).
  if (parts_.take_end_session_signals)
    end_session_signals_ = std::make_unique<EndSessionSignals>(words_.TrayWindowHandle);
  if (const auto error = notify_server_.Start(parts_.user_folder, *parts_.session_id, notify_routines_)) {
    return Fail("the notification server", error.message());
  }
  if (!notify_server_.Serving()) {
    Report(L"session " + std::to_wstring(*parts_.session_id) +
           L" has no notification endpoint name: the client runs without the service's notifications");
  }

  // Manual reset keeps the stop event set, so one Set reaches all the tasks that wait on it. The
  // update request resets itself, so one Set releases one wait.
  stop_event_ = platform::os::Event::Create(platform::os::ResetMode::kManual, false);
  update_requested_event_ = platform::os::Event::Create(platform::os::ResetMode::kAuto, false);
  StartUpdateWorker();
  StartServiceWatcher();
  network_watcher_task_ = platform::os::Thread::Start(
      [this, stop = stop_event_] { return NetworkChangeWatcher(words_, stop, clock_, parts_.open_address_changes); },
      {.name = "NetworkWatcher"});

  toasters_ = std::make_unique<ClientToasters>(
      *this, settings_, remote_content_, clock_, parts_.signed_config_file,
      [this](std::int32_t error) { SendAnalyticsEvent(AnalyticsKind::kError, std::to_wstring(error)); },
      [this](const std::wstring& url, bool auto_close) { remote_dialogs_.Show(url, auto_close); });
  // The toasters already exist at this point, so Toasters() is not null once the tray window can
  // receive messages.
  tray_.CreateTrayWindow(TrayTooltip(client_vpn::StateInitializing), single_instance_.TakeShowSocket());
  tray_.AddTrayIcon();
  settings_.StampFirstRun();
  PollStatusOnce();
  if (words_.ShowWindowFlag.load()) ShowMainWindow();
  tray_.StartDeferredToasterTimer(toasters_->PopupInterval());
  return true;
}

void CVeilpathApp::PollStatusOnce() {
  const auto tray = words_.TrayWindowHandle.load();
  if (words_.ServiceLinkState.load() != kLinked || tray == 0) return;
  // A link made before the tray existed was told to nobody.
  settings_.WriteUnsavedLanguage();
  auto status = ipc::ZeroRecord<ipc::ServiceStatusRecord>();
  // An unreachable service posts nothing. Otherwise the tray gets the state as a message, followed
  // by the error only if it is not 0.
  if (link_.SvcGetServiceStatus(status) == ServiceUnreachable) return;
  platform::ui::PostMessage(tray, WM_KW_STATE_CHANGED, 0, status.State);
  if (status.Error != 0) platform::ui::PostMessage(tray, WM_KW_ERROR_EVENT, 1, status.Error);
}
