/*
 * Builds the client from its parts and carries out what the tray, the pages and the worker tasks
 * ask of it. The constructor fills in parts the caller left out and wires link, settings, tray and
 * remote content around one shared ClientWords. Application commands pass through a locked queue
 * and a posted tray message, then run on the UI thread, where those from remote documents first
 * meet the content policy. The toasters, fragment pool and analytics sender come with
 * InitInstance, so the methods here that reach them test for null first.
 */
#include "client/app/core/veilpath_app.h"

#include "client/app/link/service_endpoint.h"
#include "client/app/remote/auto_close_dialog.h"
#include "client/app/shared/client_messages.h"
#include "client/app/shared/numbers.h"
#include "client/app/system/client_files.h"
#include "client/app/toasters/daily_remote_toaster_task.h"
#include "client/app/tutorial/tutorial_dialog.h"
#include "client/browser/browser_window_params.h"
#include "client/ui_lib/command.h"
#include "client/ui_lib/full_screen_window.h"
#include "ipc/command_interface.h"
#include "ipc/notify_interface.h"
#include "platform/os/outside_text.h"
#include "platform/os/utf8.h"

#include <unistd.h>

#include <cstdio>
#include <utility>

namespace {

platform::os::Clock& ClockOf(const ClientParts& parts) {
  return parts.clock != nullptr ? *parts.clock : platform::os::RealClock::Instance();
}

SessionOpener SessionOpenerOf(const ClientParts& parts) {
  if (parts.open_session) return parts.open_session;
  return [](std::unique_ptr<ipc::ServiceSession>& out) {
    return ipc::ServiceSession::Open(ipc::ServiceCommandEndpointPath(), kServiceCallLimits, out);
  };
}

// The browser's side keeps the client's resource loader and clock.
QvChromeAppParts BrowserPartsOf(ClientParts& parts) {
  return QvChromeAppParts{std::make_unique<kzr::common_ui::ResourceLoader>(), std::move(parts.browser_engine),
                          parts.clock};
}

// The deployment's CA: whom the pages' HTTPS peers (banner, remote content,
// browser pages) must chain to; the system's store when it names none. The
// file is read here, once, when none was handed over.
std::string LoaderCaFileOf(ClientParts& parts) {
  // Runs while the first base is being built, before the parts are moved into parts_, and leaves
  // the deployment in them. deployment_ later dereferences that same value, so this load must come
  // first.
  if (!parts.deployment) parts.deployment = LoadClientDeployment();
  return platform::os::Utf8FromWide(parts.deployment->CaFile);
}

// Gives defaults to parts the caller left empty, so later code can use them untested. The clock
// and the session opener get theirs in ClockOf and SessionOpenerOf.
ClientParts Completed(ClientParts parts) {
  if (parts.user_folder.empty()) parts.user_folder = ipc::ClientNotifyFolder(::getuid());
  if (!parts.open_service_control) parts.open_service_control = OpenServiceControl;
  if (!parts.open_address_changes) parts.open_address_changes = platform::net::AddressChanges::Open;
  if (parts.signed_config_file.empty()) parts.signed_config_file = SignedConfigFile();
  if (!parts.start_program) parts.start_program = StartProgram;
  if (parts.cookie_store == nullptr) parts.cookie_store = &kzr::ui_lib::HtmLayoutCookieManager::Instance();
  if (!parts.show_remote_dialog) {
    parts.show_remote_dialog = [](const std::wstring& url, bool auto_close) {
      RunRemoteContentDialog(url, auto_close);
    };
  }
  if (!parts.report) {
    parts.report = [](const std::wstring& line) {
      const std::string text = platform::os::Utf8FromWide(platform::os::StripControlCharacters(line));
      std::fprintf(stderr, "Veilpath: %s\n", text.c_str());
    };
  }
  return parts;
}

}  // namespace

// The bases are built first, QvApp before QvChromeApp, and both read `parts` before it is moved
// into parts_. Members then follow their order in the class, whatever is written here: parts_,
// deployment_, clock_ and words_ must stay declared ahead of the members built from them.
CVeilpathApp::CVeilpathApp(ClientParts parts)
    : QvApp(QvAppOptions{parts.clock, parts.require_display, LoaderCaFileOf(parts)}),
      QvChromeApp(BrowserPartsOf(parts)),
      parts_(Completed(std::move(parts))),
      deployment_(*parts_.deployment),
      clock_(ClockOf(parts_)),
      link_(words_, SessionOpenerOf(parts_), clock_),
      settings_(words_, link_, clock_, parts_.properties.value_or(kzr::settings::RegistryProperties())),
      remote_content_({words_, link_, settings_, clock_, deployment_.MessagingAuthority(), std::nullopt, {}}),
      content_policy_(deployment_.MessagingAuthority()),
      config_factory_(settings_),
      watcher_(words_, link_, parts_.open_service_control, clock_),
      notify_routines_(words_, [this] { watcher_.Wake(); }),
      tray_(words_, link_, *this, go_event_),
      remote_dialogs_(parts_.show_remote_dialog) {
  if (parts_.screen_reader) SetScreenReaderSources(*parts_.screen_reader);
}

// ExitInstance returns at once if it already ran. The main dialog outlasts it and is destroyed
// here, while words_, link_ and settings_, which it was given, still exist.
CVeilpathApp::~CVeilpathApp() {
  ExitInstance();
  end_session_signals_.reset();
  main_dialog_.reset();
}

void CVeilpathApp::Report(const std::wstring& line) { parts_.report(line); }

kzr::common_ui::ModuleHandle CVeilpathApp::GetInstanceHandle() { return &kzr::common_ui::ProgramModule(); }

std::wstring CVeilpathApp::GetDataFolder() { return platform::os::WideFromUtf8(ClientStateFolder().string()); }

QvToasterManager* CVeilpathApp::GetToasterManager() {
  return toasters_ != nullptr ? &toasters_->ToasterManager() : nullptr;
}

bool CVeilpathApp::GetHtmlFragment(const std::wstring& id, std::wstring& text) {
  return fragment_pool_ != nullptr && fragment_pool_->GetFragmentText(id, text);
}

std::int32_t CVeilpathApp::WriteBinaryValue(const std::wstring&, const void*, std::uint32_t) { return 0; }

std::int32_t CVeilpathApp::ReadBinaryValue(const std::wstring&, void*, std::uint32_t, std::uint32_t* read) {
  if (read != nullptr) *read = 0;
  return 0;
}

// A call without params still tries to start the engine but makes no window. If the engine is not
// running, the result is empty too, though the default pages are by then written into the caller's
// params.
ChildWindow CVeilpathApp::CreateBrowserWindow(BrowserWindowParams* params) {
  // The engine starts with the first browser window, and again at a later
  // one until it has started once.
  if (!IsCefInitialized() && ui_ready_) InitializeCef(std::wstring(kQvChromeUserAgent), false);
  if (params == nullptr) return {};
  if (params->loading.empty()) params->loading = "res:loading.htm";
  if (params->offline.empty()) params->offline = "res:offline.htm";
  if (!IsCefInitialized()) return {};
  // What the page sends is queued as kRemote, so RunQueuedCommands puts it through the content
  // policy; the default origin would let it run unrestricted.
  BrowserCommandSink sink{[this](std::wstring text, platform::ui::WindowHandle owner) {
                            QueueAppCommand(std::move(text), owner, CommandOrigin::kRemote);
                          },
                          [this] { settings_.WriteUserSetting(L"Veilpath", L"DontShowTutorial", L"1"); }};
  auto window = std::make_unique<KWChromiumWnd>(*this, *params, std::move(sink));
  KWChromiumWnd* made = window.get();
  // The window enters the map before CreateWindow, so it has an owner when the widget appears and
  // the erase callback finds its entry.
  const platform::ui::WindowHandle handle = made->GetSafeHwnd();
  browser_windows_[handle] = std::move(window);
  // The page's view destroys the widget: the window goes with it.
  made->CreateWindow([this, handle] { browser_windows_.erase(handle); });
  return ChildWindow{handle, made->HostWidget()};
}

// tutorial_shown_ is set even when the opt-out or an already open dialog ends the call early, so
// the main window's callback in InitInstance does not ask again. With check_opt_out false the
// stored opt-out is not read.
void CVeilpathApp::ShowTutorial(bool check_opt_out) {
  tutorial_shown_ = true;
  if (check_opt_out && settings_.ReadUserSetting(L"Veilpath", L"DontShowTutorial") == L"1") return;
  if (tutorial_.PresentOpen()) return;
  // Not linked: no URL, and the browser shows its offline page.
  std::wstring url;
  remote_content_.BuildRemoteContentUrl({}, url, kTutorialElementCode);
  TutorialDialog dialog(main_dialog_.get());
  tutorial_.Run(dialog, [&] { return dialog.DoModalWithParams(kTutorialPage, {{L"url", url}}); });
}

// The GTK loop runs the engine too: one turn has no browser step of its own.
bool CVeilpathApp::PumpMessage() { return platform::ui::PumpMessage(); }

// ---- application commands ----

void CVeilpathApp::QueueAppCommand(std::wstring text, platform::ui::WindowHandle owner, CommandOrigin origin) {
  // Pushed before the message is posted, so that whoever handles the message finds the command
  // waiting. The owner travels in the message and is not stored with the command.
  command_queue_.Push({std::move(text), origin});
  platform::ui::PostMessage(words_.TrayWindowHandle.load(), WM_KW_RUN_QUEUED_COMMAND, owner, 0);
}

// Drains the whole queue, so one message may run several commands and a later one may find nothing
// left. An owner of 0 means the main window.
void CVeilpathApp::RunQueuedCommands(platform::ui::WindowHandle owner) {
  if (owner == 0) owner = words_.MainWindowHandle.load();
  QueuedCommand queued;
  while (command_queue_.TryPop(queued)) {
    QvHtm_Command command(queued.text);
    if (queued.origin == CommandOrigin::kProgram) {
      command.Execute(owner);
      continue;
    }
    // A remote document's command: only what the policy lets it reach.
    switch (GetRemoteContentPolicy().CommandReach(command)) {
      case RemoteContentPolicy::Reach::kNothing:
        Report(L"refused for a remote document: command \"" + command.text + L"\"");
        break;
      case RemoteContentPolicy::Reach::kWindow:
        // Only the owner window's host gets the command, without going through Execute; with no
        // such host it is dropped without a report.
        if (QvHtm_Base* host = FindHostByWindow(owner)) host->OnQvCommand(command);
        break;
      case RemoteContentPolicy::Reach::kAll: command.Execute(owner); break;
    }
  }
}

// True means the verb belongs to the application, even if its action was skipped, as for
// stop_veil_path without a link. False answers a missing or unknown verb.
bool CVeilpathApp::OnQvCommand(QvHtm_Command& command) {
  const auto verb = command.Verb();
  if (!verb) return false;
  const bool linked = words_.ServiceLinkState.load() == kLinked;
  if (*verb == L"start_veil_path") {
    OnStartCommand(command);
  } else if (*verb == L"stop_veil_path") {
    // Link and session are separate states: linked with a session disconnects, linked without one
    // only asks for the main window, and unlinked does nothing.
    if (linked && link_.HasSession()) {
      link_.SvcDisconnectFromServer();
    } else if (linked) {
      ShowMainWindow();
    }
  } else if (*verb == L"program_update") {
    if (words_.MainWindowHandle.load() == 0) ShowMainWindow();
    if (update_requested_event_) update_requested_event_->Set();
  } else if (*verb == L"open_gui") {
    if (words_.MainWindowHandle.load() == 0) ShowMainWindow();
  } else if (*verb == L"create_shortcut") {
    settings_.CreateDesktopShortcut();
  } else if (*verb == L"remote_content_screen") {
    ShowRemoteContentScreen(command);
  } else {
    return false;
  }
  return true;
}

void CVeilpathApp::ShowRemoteContentScreen(const QvHtm_Command& command) {
  const auto code = RemoteContentScreenCode(command.words);
  if (!code) {
    Report(L"refused: command \"" + command.text + L"\": the element code is no decimal number within 32 bits");
    return;
  }
  const std::wstring extra =
      RemoteContentScreenWantsOffer(settings_.OemBuildKind(), *code) ? remote_content_.BuildOfferQuery() : L"";
  std::wstring url;
  // A non-zero result means there is no URL to show. A full-screen window also ends the request
  // here; it is not kept for later.
  if (remote_content_.BuildRemoteContentUrl(extra, url, *code) != 0 || FindFullScreenWindow() != 0) return;
  remote_dialogs_.Show(url, false);
}

void CVeilpathApp::OnStartCommand(const QvHtm_Command& command) {
  if (words_.ServiceLinkState.load() != kLinked) return;
  std::int32_t server_id = 0;
  // The location is the third word. With fewer words the stored choice counts: "7" gives 7, while
  // a missing or non-numeric setting gives 0.
  if (command.words.size() < 3) {
    // What the client stored itself; a setting that holds no number means the optimal location.
    server_id = LeadingNumber(settings_.ReadUserSetting(L"Veilpath", L"PreferredServer", L"0")).value_or(0);
  } else {
    const auto named = LeadingNumber(command.words[2]);
    if (!named) {
      Report(L"refused: command \"" + command.text + L"\": the location is no decimal number within 32 bits");
      return;
    }
    // Stored before the session check, so the choice is kept even when no connection is made now.
    // A third word of "12" stores "12", and the next start command without a location reads 12
    // back.
    server_id = *named;
    // The number connected to, which is what a later start reads back.
    settings_.WriteUserSetting(L"Veilpath", L"PreferredServer", std::to_wstring(server_id));
  }
  if (link_.HasSession()) {
    link_.SvcConnectToServer(server_id);
  } else {
    ShowMainWindow();
  }
  if (command.GetOpenGuiParam() == L"1" && words_.MainWindowHandle.load() == 0) ShowMainWindow();
}

// ---- the update worker and analytics ----

void CVeilpathApp::StartUpdateWorker() {
  // The sender comes first because the actions are built on it, and the actions come before the
  // thread that uses them. stop_event_ and update_requested_event_ must already exist, since the
  // worker gets them here.
  analytics_ = std::make_unique<AnalyticsSender>(link_, settings_.Properties(), deployment_, stop_event_);
  ClientUpdateParts parts{.downloads = {.deployment = deployment_,
                                        .config_file = parts_.signed_config_file,
                                        .check = SignatureCheck(parts_.public_key_file),
                                        .stop = stop_event_,
                                        .limits = {}},
                          .start_program = parts_.start_program,
                          .start_daily_toaster = [this](const auto& stop) { StartDailyRemoteToasterTask(stop); }};
  update_actions_ =
      std::make_unique<ClientUpdateActions>(std::move(parts), words_, settings_, link_, *analytics_, clock_);
  const UpdateWorkerEvents events{.update_requested = update_requested_event_, .stop = stop_event_, .go = go_event_};
  update_worker_task_ = platform::os::Thread::Start(
      [this, events] { return UpdateWorker(words_, events, *update_actions_, clock_); }, {.name = "UpdateWorker"});
}

void CVeilpathApp::SendAnalyticsEvent(AnalyticsKind kind, std::wstring text) {
  if (analytics_) analytics_->SendAnalyticsEvent(kind, std::move(text));
}

// On the update worker's thread, once; ExitInstance waits for the worker first.
void CVeilpathApp::StartDailyRemoteToasterTask(const std::shared_ptr<platform::os::Event>& stop) {
  daily_toaster_task_ = platform::os::Thread::Start(
      [this, stop] {
        return static_cast<std::uint32_t>(DailyRemoteToasterTask(stop, clock_, words_.TrayWindowHandle));
      },
      {.name = "DailyToaster"});
}

// ---- the tray's requests ----

void CVeilpathApp::ShowMainWindow() {
  if (main_dialog_ != nullptr && MainWindow() == main_dialog_.get()) main_dialog_->ShowMainWindow();
}

void CVeilpathApp::OnConnectButton() {
  if (main_dialog_ != nullptr) main_dialog_->OnConnectButton();
}

void CVeilpathApp::StartServiceWatcher() {
  if (stop_event_) watcher_.Start(stop_event_);
}

void CVeilpathApp::OnLinkUp() {
  settings_.StampFirstRun();
  settings_.WriteUnsavedLanguage();
}

void CVeilpathApp::EndSession() {
  // The parts are shut down before the quit message is posted. The destructor's later ExitInstance
  // call then only returns the stored result.
  ExitInstance();
  platform::ui::PostQuitMessage(0);
}
