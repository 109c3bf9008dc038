#pragma once

#include "client/app/core/client_parts.h"
#include "client/app/core/client_toasters.h"
#include "client/app/core/command_queue.h"
#include "client/app/link/service_link.h"
#include "client/app/link/service_watcher.h"
#include "client/app/main_window/veilpath_dialog.h"
#include "client/app/notify/notify_routines.h"
#include "client/app/notify/notify_server.h"
#include "client/app/remote/remote_content_url.h"
#include "client/app/remote/remote_dialog_queue.h"
#include "client/app/remote/veilpath_content_policy.h"
#include "client/app/services/analytics_sender.h"
#include "client/app/settings/client_settings.h"
#include "client/app/settings/kw_config_factory.h"
#include "client/app/shared/client_words.h"
#include "client/app/system/end_session_signals.h"
#include "client/app/system/single_instance.h"
#include "client/app/tray/veilpath_tray.h"
#include "client/app/tutorial/kw_chromium_wnd.h"
#include "client/app/update/client_update_actions.h"
#include "client/browser/chrome/qv_chrome_app.h"
#include "client/browser/ui_app.h"
#include "client/ui_lib/modal_of_one_kind.h"
#include "client/ui_lib/qv_app.h"
#include "client/ui_lib/qv_htm_file.h"
#include "platform/os/event.h"
#include "platform/os/thread.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

// CVeilpathApp: the client's application object. It owns every long-lived
// part of the client (the tray, the main window, the service link and its
// watcher, the notification server, the background tasks, the queue of
// application commands), starts the client, runs the UI thread's loop,
// answers the UI library's calls into the application, runs the application
// commands and shuts the client down. Its second base is the embedded
// browser's process side.
class CVeilpathApp : public QvApp, public QvChromeApp, public TrayOwner {
 public:
  explicit CVeilpathApp(ClientParts parts);
  ~CVeilpathApp() override;

  // Start-up; false ends the process after ExitInstance: with the status 0
  // when another client runs (woken unless "/nogui"), with the sub-process's
  // result in one of the browser's own processes, else 1 after one line
  // naming the step that failed.
  bool InitInstance() override;
  // One turn of the UI thread's loop; false once the quit message came.
  bool PumpMessage();
  // Shut-down: safe after a partial start, and again.
  int ExitInstance() override;

  [[nodiscard]] bool AnotherClientRuns() const { return another_client_runs_; }
  // Set when this process was one of the embedded browser's and has run.
  [[nodiscard]] std::optional<int> SubProcessResult() const { return sub_process_result_; }

  // ---- what the UI library and the browser ask of the application ----
  bool OnQvCommand(QvHtm_Command& command) override;
  QvConfigFactory* GetConfigFactory() override { return &config_factory_; }
  QvToasterManager* GetToasterManager() override;
  bool GetHtmlFragment(const std::wstring& id, std::wstring& text) override;
  // The client keeps no binary values: nothing stored, nothing read.
  std::int32_t WriteBinaryValue(const std::wstring& key, const void* data, std::uint32_t size) override;
  std::int32_t ReadBinaryValue(const std::wstring& key, void* buffer, std::uint32_t size, std::uint32_t* read) override;
  ChildWindow CreateBrowserWindow(BrowserWindowParams* params) override;
  // The maker's pages: the messaging host's documents and bridged browser pages.
  const RemoteContentPolicy& GetRemoteContentPolicy() override { return content_policy_; }
  void Report(const std::wstring& line) override;
  kzr::common_ui::ModuleHandle GetInstanceHandle() override;
  // The user's state folder ("$XDG_STATE_HOME/veilpath"): the embedded
  // browser writes its files there as the user.
  std::wstring GetDataFolder() override;
  // The deployment's CA file, as the UI library's loader has it.
  std::string BrowserCaFile() override { return LoaderCaFile(); }

  // QueueAppCommand: any thread; runs on the UI thread through the tray.
  void QueueAppCommand(std::wstring text, platform::ui::WindowHandle owner,
                       CommandOrigin origin = CommandOrigin::kProgram);

  // SendAnalyticsEvent: a run or an error event on a thread of its own; any thread.
  void SendAnalyticsEvent(AnalyticsKind kind, std::wstring text);
  // What the update worker starts once it fetched the configuration: the
  // tray's daily remote-toaster task, which comes with the tray's toasters.
  void StartDailyRemoteToasterTask(const std::shared_ptr<platform::os::Event>& stop);

  // ---- what the tray asks ----
  void ShowMainWindow() override;
  void OnConnectButton() override;
  void RunQueuedCommands(platform::ui::WindowHandle owner) override;
  void StartServiceWatcher() override;
  void OnLinkUp() override;
  // Getting started: the tutorial whatever the user chose before.
  void ShowTutorial() override { ShowTutorial(false); }
  // The tutorial's dialog (modal), unless `check_opt_out` and the user's file
  // says a page closed it for good; one open already comes to the front.
  void ShowTutorial(bool check_opt_out);
  void EndSession() override;
  ToasterServices* Toasters() override { return toasters_.get(); }

  ClientWords& Words() { return words_; }
  ServiceLink& Link() { return link_; }
  ClientSettings& Settings() { return settings_; }
  RemoteContentRequests& RemoteContent() { return remote_content_; }
  CVeilpathDialog* MainDialog() { return main_dialog_.get(); }
  VeilpathTray& Tray() { return tray_; }
  ClientNotifyServer& NotifyServer() { return notify_server_; }
  ServiceWatcher& Watcher() { return watcher_; }
  [[nodiscard]] const ClientDeployment& Deployment() const { return deployment_; }
  [[nodiscard]] std::shared_ptr<platform::os::Thread> UpdateWorkerTask() const { return update_worker_task_; }
  [[nodiscard]] AnalyticsSender* Analytics() const { return analytics_.get(); }
  [[nodiscard]] const std::shared_ptr<platform::os::Event>& StopEvent() const { return stop_event_; }
  [[nodiscard]] const std::shared_ptr<platform::os::Event>& UpdateRequestedEvent() const {
    return update_requested_event_;
  }

 private:
  bool Fail(const std::string& step, const std::string& why);
  void ParseCommandLine();
  bool EnforceSingleInstance();
  void OnStartCommand(const QvHtm_Command& command);
  // "remote_content_screen:<code>": a modal remote-content dialog for the code.
  void ShowRemoteContentScreen(const QvHtm_Command& command);
  void PollStatusOnce();
  void StartUpdateWorker();

  ClientParts parts_;
  const ClientDeployment deployment_;
  platform::os::Clock& clock_;
  ClientWords words_;
  ServiceLink link_;
  ClientSettings settings_;
  RemoteContentRequests remote_content_;
  const VeilpathContentPolicy content_policy_;
  KWConfigFactory config_factory_;
  ServiceWatcher watcher_;
  VeilpathNotifyRoutines notify_routines_;
  ClientNotifyServer notify_server_;
  SingleInstance single_instance_;
  CommandQueue command_queue_;
  std::shared_ptr<platform::os::Event> stop_event_;
  std::shared_ptr<platform::os::Event> update_requested_event_;
  std::shared_ptr<platform::os::Event> go_event_ = platform::os::Event::Create(platform::os::ResetMode::kAuto, false);
  std::unique_ptr<ClientToasters> toasters_;
  VeilpathTray tray_;
  std::unique_ptr<QvHtm_File> fragment_pool_;
  std::unique_ptr<CVeilpathDialog> main_dialog_;
  std::shared_ptr<platform::os::Thread> network_watcher_task_;
  std::unique_ptr<AnalyticsSender> analytics_;
  std::unique_ptr<ClientUpdateActions> update_actions_;
  std::shared_ptr<platform::os::Thread> update_worker_task_;
  std::shared_ptr<platform::os::Thread> daily_toaster_task_;  // started by the update worker
  std::unique_ptr<EndSessionSignals> end_session_signals_;
  ModalOfOneKind tutorial_;
  // The remote-content dialogs (remote_content_screen, the toasters' kind 28).
  RemoteDialogQueue remote_dialogs_;
  // The browser windows pages asked for, until their widget goes.
  std::map<platform::ui::WindowHandle, std::unique_ptr<KWChromiumWnd>> browser_windows_;
  bool tutorial_shown_ = false;
  bool base_library_ready_ = false;
  bool ui_ready_ = false;
  bool another_client_runs_ = false;
  std::optional<int> sub_process_result_;
  bool exited_ = false;
  int exit_result_ = 0;
};
