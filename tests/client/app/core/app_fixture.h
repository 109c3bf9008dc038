#pragma once

#include "client/app/core/veilpath_app.h"
#include "client/app/link/service_endpoint.h"
#include "client/browser/url_opener.h"
#include "platform/os/virtual_clock.h"
#include "platform/os/wait.h"
#include "tests/client/app/fixtures/client_harness.h"
#include "tests/client/app/fixtures/fake_tunnel_host.h"
#include "tests/fixtures/temp_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace Veilpath::testing {

// A service that runs as this process (the fake service's peer).
class RunningServiceControl final : public IServiceControl {
 public:
  explicit RunningServiceControl(const std::shared_ptr<std::atomic<int>>& state) : state_(state) {}
  ServiceRunState GetServiceRunState() override { return {state_->load(), ::getpid()}; }

 private:
  std::shared_ptr<std::atomic<int>> state_;
};

// The client's application whose main window is only counted: no display.
class WindowlessApp final : public CVeilpathApp {
 public:
  using CVeilpathApp::CVeilpathApp;
  void ShowMainWindow() override { ++shows; }
  int shows = 0;
};

class RecordingUrlOpener final : public UrlOpener {
 public:
  std::shared_ptr<const OpenedUrl> Start(const std::wstring& url) override {
    opened.push_back(url);
    return EndedOpen();
  }
  std::vector<std::wstring> opened;
};

// The client started in the tray ("/nogui") against a fake service in a
// temporary folder, on a virtual clock that only moves when told.
class AppTest : public ::testing::Test {
 protected:
  AppTest() {
    std::filesystem::create_directories(folder_.path() / "run-user");
    std::filesystem::permissions(folder_.path() / "run-user", std::filesystem::perms(0700));
    std::filesystem::create_directories(folder_.path() / "data");
    properties_.Set(L"registry://LocalMachine/Veilpath/DataFolder", (folder_.path() / "data").wstring());
    service_.user_settings_file = folder_.path() / "data" / "veilpath.ini";
  }

  ClientParts Parts(std::vector<std::wstring> arguments = {L"/nogui"}) {
    ClientParts parts;
    parts.arguments = std::move(arguments);
    parts.clock = &clock_;
    parts.require_display = false;
    parts.user_folder = UserFolder();
    parts.session_id = 2;
    parts.open_session = [this](std::unique_ptr<ipc::ServiceSession>& out) {
      return ipc::ServiceSession::Open(service_.Endpoint(), kServiceCallLimits, out);
    };
    parts.open_service_control = [state = service_state_]() -> std::unique_ptr<IServiceControl> {
      return std::make_unique<RunningServiceControl>(state);
    };
    parts.properties = properties_;
    parts.install_crash_handler = false;
    parts.take_end_session_signals = false;
    parts.report = [this](const std::wstring& line) { reports_.push_back(line); };
    parts.deployment = NowhereDeployment();
    parts.signed_config_file = folder_.path() / "config-home/veilpath/config/veilpath.cfg";
    parts.start_program = [](const platform::os::SpawnRequest&) { return false; };
    parts.cookie_store = &cookie_store_;
    parts.show_remote_dialog = [this](const std::wstring& url, bool auto_close) {
      remote_dialogs_.push_back(url + (auto_close ? L" (auto-close)" : L""));
    };
    return parts;
  }

  // Starts the client and waits until the watcher linked it and the tray heard.
  void StartLinked() {
    app_ = std::make_unique<WindowlessApp>(Parts());
    ASSERT_TRUE(app_->InitInstance());
    app_->SetUrlOpener(opener_);
    ASSERT_TRUE(platform::os::WaitOne(app_->StopEvent(), platform::os::Milliseconds(0), real_).timed_out());
    ASSERT_NE(WatcherTask(), nullptr);
    // The watcher goes on watching once linked.
    const auto linked_by = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (app_->Words().ServiceLinkState.load() != kLinked && std::chrono::steady_clock::now() < linked_by) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(app_->Words().ServiceLinkState.load(), kLinked);
    platform::ui::RunPendingMessages();
    // The tray heard of Ready: the update worker runs, finds no update host and ends; its run
    // event's status call comes before the test's own calls.
    const auto worker = app_->UpdateWorkerTask();
    ASSERT_NE(worker, nullptr);
    ASSERT_TRUE(platform::os::WaitOne(worker, platform::os::Milliseconds(20000), real_).signalled());
    app_->Analytics()->WaitForSent();
  }

  std::shared_ptr<platform::os::Thread> WatcherTask() { return app_->Watcher().Task(); }
  std::filesystem::path UserFolder() const { return folder_.path() / "run-user" / "veilpath"; }
  void SetUserSetting(const std::wstring& section, const std::wstring& key, const std::wstring& value) const {
    ASSERT_EQ(kzr::settings::SetPropertyToCustomFile(service_.user_settings_file.wstring(), section, key, value), 0u);
  }
  bool Execute(const std::wstring& text) { return QvHtm_Command(text).Execute(0); }

  platform::os::RealClock& real_ = platform::os::RealClock::Instance();
  TempFolder folder_;
  platform::registry::Store store_{folder_.path() / "registry"};
  kzr::settings::RegistryProperties properties_{store_};
  FakeTunnelHost service_;
  std::shared_ptr<std::atomic<int>> service_state_ = std::make_shared<std::atomic<int>>(kServiceRunning);
  platform::os::VirtualClock clock_{platform::os::VirtualClock::Mode::kManual};
  std::vector<std::wstring> reports_;
  std::vector<std::wstring> remote_dialogs_;  // the URLs remote-content dialogs ran for
  std::shared_ptr<RecordingUrlOpener> opener_ = std::make_shared<RecordingUrlOpener>();
  // The cookie store's application-data folder is the test's "config-home".
  kzr::ui_lib::HtmLayoutCookieManager cookie_store_{
      {&clock_, [this] { return std::filesystem::path(folder_.path() / "config-home"); }}};
  std::unique_ptr<WindowlessApp> app_;
};

}  // namespace Veilpath::testing
