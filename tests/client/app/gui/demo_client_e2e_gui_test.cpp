// The whole system on this machine with the client on the X display: the
// demo's network, OpenVPN gateway, back end and the installed TunnelHost, and
// the client in this process, driven by clicks and keys through XTest and by
// a screen reader through AT-SPI.
#include "client/app/core/veilpath_app.h"
#include "platform/htmlkit/gtk/html_view.h"
#include "platform/http/request.h"
#include "platform/os/login_sessions.h"
#include "platform/os/process.h"
#include "platform/os/wait.h"
#include "tests/client/app/fixtures/client_harness.h"
#include "tests/client/app/gui/dialog_clicks.h"
#include "tests/client/app/gui/gui_app_fixture.h"
#include "tests/fixtures/demo/demo_content.h"
#include "tests/fixtures/demo/demo_messaging.h"
#include "tests/fixtures/demo/demo_system.h"
#include "tests/fixtures/file_text.h"
#include "tests/fixtures/gui_input/gui_input.h"
#include "tests/fixtures/gui_input/process_windows.h"
#include "tests/fixtures/gui_input/screen_reader_session.h"
#include "tests/fixtures/scoped_environment.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/service/engine/engine_installation.h"

#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <stop_token>
#include <thread>

namespace Veilpath::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::int32_t kReady = 2;
constexpr std::int32_t kConnected = 3;

using SteadyClock = std::chrono::steady_clock;

// The longest time the UI thread's loop did not turn while it lives, and
// when it turned again: a window that does not answer shows as a long gap.
class LoopGaps {
 public:
  LoopGaps() : source_(g_timeout_add(10, &LoopGaps::Tick, this)) {}
  ~LoopGaps() { g_source_remove(source_); }
  LoopGaps(const LoopGaps&) = delete;
  LoopGaps& operator=(const LoopGaps&) = delete;
  std::chrono::milliseconds Longest() const {
    return std::max(longest_, std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - last_));
  }
  // When the longest gap that ended, ended.
  SteadyClock::time_point LongestEnded() const { return longest_end_; }

 private:
  static gboolean Tick(gpointer data) {
    auto& self = *static_cast<LoopGaps*>(data);
    const auto now = SteadyClock::now();
    if (const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(now - self.last_); gap > self.longest_) {
      self.longest_ = gap;
      self.longest_end_ = now;
    }
    self.last_ = now;
    return G_SOURCE_CONTINUE;
  }
  guint source_;
  SteadyClock::time_point last_ = SteadyClock::now();
  std::chrono::milliseconds longest_{0};
  SteadyClock::time_point longest_end_ = last_;
};

// When the client's link marked its session lost (a call gave up on it), as
// a thread of its own sees the mark while the UI thread waits in the call.
class SessionLoss {
 public:
  explicit SessionLoss(const ServiceLink& link)
      : watcher_([this, &link](const std::stop_token& stop) {
          while (!stop.stop_requested() && !link.SessionLost()) std::this_thread::sleep_for(5ms);
          if (link.SessionLost()) lost_at_.store(SteadyClock::now());
        }) {}
  // None until the session was marked lost.
  std::optional<SteadyClock::time_point> When() const {
    const auto at = lost_at_.load();
    return at == SteadyClock::time_point{} ? std::nullopt : std::optional(at);
  }

 private:
  std::atomic<SteadyClock::time_point> lost_at_{};
  std::jthread watcher_;
};

class ClientEndToEnd : public ::testing::Test {
 protected:
  // A desktop where a reader may run (switched off unless a test turns it
  // on), made before the display: GTK's bridge finds it as it starts.
  static void SetUpTestSuite() { desktop_ = std::make_unique<ScreenReaderDesktop>(); }
  static void TearDownTestSuite() { desktop_.reset(); }

  void SetUp() override {
    if (const auto why_not = DemoSystem::Unavailable(); !why_not.empty()) GTEST_SKIP() << why_not;
    if (!OpenTestDisplay()) GTEST_SKIP() << "no X display with XTest: run under xvfb-run";
    const auto installed = InstallProgramFolder(VEILPATH_CMAKE, VEILPATH_BUILD_DIR, folders_.program);
    ASSERT_TRUE(std::filesystem::exists(folders_.program / "TunnelHost")) << installed;
    ASSERT_TRUE(std::filesystem::exists(folders_.program / "Veilpath")) << installed;
    system_ = std::make_unique<DemoSystem>(folders_);
    // A client started at once then links while the service initialises.
    if (!wait_for_ready_) {
      ScriptGatewayBackend(system_->Backend(), system_->Gateway(), {OpenVpnGateway::kPassword},
                           {.first_list_delay = 4s});
    }
    // The user's run folder, as logind makes it (the test runs as root).
    std::filesystem::create_directories(folders_.Root() / "run/user/0");
    std::filesystem::permissions(folders_.Root() / "run/user/0", std::filesystem::perms(0700));
    ASSERT_TRUE(system_->StartService({.session = platform::os::LoginSession{session_, 0, true}}));
    if (wait_for_ready_) {
      ASSERT_TRUE(Eventually([&] { return ServiceState() == kReady; }, 30s)) << Said();
    }
  }

  void TearDown() override {
    if (app_) app_->ExitInstance();
    app_.reset();
    system_.reset();
    if (desktop_->missing().empty()) desktop_->SetScreenReaderEnabled(false);
  }

  // The client in this process, on the demo's gateway (location 7) and
  // without the tutorial, shown disconnected; `screen_reader` is where it
  // looks for a reader (the machine's by default).
  void StartClient(std::optional<ScreenReaderSources> screen_reader = std::nullopt) {
    CloseTheTutorialForGood();
    ASSERT_EQ(kzr::settings::SetPropertyToCustomFile(Settings(), L"Veilpath", L"PreferredServer",
                                                     std::to_wstring(kDemoServerId)),
              0u);
    LaunchClient(std::move(screen_reader));
    ASSERT_TRUE(Eventually([&] { return Status() == "disconnected"; }, 20s)) << Status() << "\n" << Said();
  }

  std::wstring Settings() const { return (folders_.DataFolder() / "veilpath.ini").wstring(); }
  // The tutorial does not open by itself: a page closed it for good before.
  void CloseTheTutorialForGood() {
    ASSERT_EQ(kzr::settings::SetPropertyToCustomFile(Settings(), L"Veilpath", L"DontShowTutorial", L"1"), 0u);
  }

  // The client in this process with the user's file as it is, not waiting for any state.
  void LaunchClient(std::optional<ScreenReaderSources> screen_reader = std::nullopt) {
    ClientParts parts;
    parts.require_display = false;  // opened above
    parts.install_crash_handler = false;
    parts.take_end_session_signals = false;
    parts.deployment = NowhereDeployment();
    parts.signed_config_file = temp_.path() / "config-home/veilpath/config/veilpath.cfg";
    parts.start_program = [](const platform::os::SpawnRequest&) { return false; };
    parts.screen_reader = std::move(screen_reader);
    app_ = std::make_unique<CVeilpathApp>(std::move(parts));
    ASSERT_TRUE(app_->InitInstance());
  }

  // How long until the window says the service cannot be reached (the bound
  // when it never did).
  std::chrono::milliseconds UntilUnreachable(std::chrono::milliseconds bound) {
    const auto from = SteadyClock::now();
    Eventually([&] { return Status() == "unreachable"; }, bound);
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - from);
  }

  std::string Focused() { return Dialog().GetDocument().FocusElement().AttributeOr("id"); }
  // Tab until the element has the focus; false when it never came.
  bool TabTo(std::string_view id) {
    for (int i = 0; i < 12 && Focused() != id; ++i) PressKey("Tab");
    return Focused() == id;
  }
  bool Shows(std::string_view id) {
    const auto element = Dialog().FindById(id);
    const auto box = element ? Dialog().GetView()->GetView().Box(element) : std::nullopt;
    return box && box->width > 0 && box->height > 0;
  }

  std::string Said() const { return "TunnelHost said:\n" + ReadText(folders_.ServiceOutput()); }

  std::int32_t ServiceState() const {
    std::unique_ptr<ipc::ServiceSession> session;
    auto status = ipc::ZeroRecord<ipc::ServiceStatusRecord>();
    if (!ipc::ServiceSession::Open(folders_.Endpoint(), {.connect = 500ms, .call = 2000ms}, session)) {
      session->GetServiceStatus(status);
    }
    return status.State;
  }

  // Pumps the UI thread's loop until `done` holds or the bound passed.
  static bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    return PumpUntil(done, bound);
  }

  CVeilpathDialog& Dialog() { return *app_->MainDialog(); }
  std::string Status() { return Dialog().GetDocument().Body().AttributeOr("status"); }
  void Click(std::string_view id) { ClickElement(Dialog(), Dialog().FindById(id)); }
  // The location's item in the menu, by clicks.
  void ChooseLocation(std::int32_t id) {
    Click("anchor");
    ASSERT_TRUE(Eventually([&] { return !Dialog().GetDocument().Popups().empty(); }, 5s));
    platform::htmlkit::Element item;
    for (const auto& each : Dialog().FindById("popup").Children()) {
      if (each.AttributeOr("value") == std::to_string(id)) item = each;
    }
    ASSERT_TRUE(item) << "location " << id << " is in the menu";
    ClickElement(Dialog(), item);
    ASSERT_TRUE(Eventually([&] { return Dialog().GetDocument().Popups().empty(); }, 5s));
  }

  TempFolder temp_;
  DemoFolders folders_{temp_.path() / "demo", temp_.path() / "opt/veilpath"};
  // The client in this process finds the service, its state file and its own
  // folder under the demo's root, as the installed program does with it.
  ScopedEnvironmentVariable root_{"VEILPATH_ROOT", folders_.Root().string()};
  // The cookie store's folder.
  ScopedEnvironmentVariable config_home_{"XDG_CONFIG_HOME", (temp_.path() / "config-home").string()};
  const std::uint32_t session_ = platform::os::CallerSessionId();
  std::unique_ptr<DemoSystem> system_;
  std::unique_ptr<CVeilpathApp> app_;
  static inline std::unique_ptr<ScreenReaderDesktop> desktop_;
  bool wait_for_ready_ = true;
};

TEST_F(ClientEndToEnd, ConnectAndDisconnectByClickingOutliveARestartedServiceAndWakeTheRunningClient) {
  StartClient();
  // The demo's gateway is its location 7: chosen from the menu.
  ASSERT_NO_FATAL_FAILURE(ChooseLocation(kDemoServerId));

  Click("start");
  EXPECT_TRUE(Eventually([&] { return Status() == "connected"; }, 60s)) << Status() << "\n" << Said();
  EXPECT_EQ(ServiceState(), kConnected);
  Click("stop");
  EXPECT_TRUE(Eventually([&] { return Status() == "disconnected"; }, 30s)) << Status() << "\n" << Said();
  EXPECT_EQ(ServiceState(), kReady);

  // A restarted service: the client hears it go and binds the new one.
  const pid_t before = app_->Link().SessionPeerPid();
  ASSERT_TRUE(system_->StopService(30s).has_value());
  EXPECT_TRUE(Eventually([&] { return app_->Words().ServiceLinkState.load() == kServiceGone; }, 20s));
  EXPECT_TRUE(Eventually([&] { return Status() == "unreachable"; }, 5s)) << "a lost link: " << Status();
  ASSERT_TRUE(system_->StartService({.session = platform::os::LoginSession{session_, 0, true}}));
  EXPECT_TRUE(Eventually([&] { return app_->Words().ServiceLinkState.load() == kLinked; }, 40s)) << Said();
  EXPECT_NE(app_->Link().SessionPeerPid(), before);
  EXPECT_TRUE(Eventually([&] { return Status() == "disconnected"; }, 30s)) << Status();

  // A service that stops answering (stopped by a signal): one click costs one
  // call's bound (5 s): once that call gave up on the session, the action's
  // other calls fail at once and the window answers right away (the calls
  // after it, each as long, held it 20 s). The window then says the service
  // cannot be reached, and the client binds again once it answers.
  const pid_t service = app_->Link().SessionPeerPid();
  ASSERT_GT(service, 0);
  ASSERT_EQ(::kill(service, SIGSTOP), 0);
  {
    const LoopGaps gaps;
    const SessionLoss loss(app_->Link());
    Click("start");
    EXPECT_TRUE(Eventually([&] { return Status() == "unreachable"; }, 30s)) << Status();
    Pump(200ms);
    EXPECT_GT(gaps.Longest(), 4000ms) << "the click met the stopped service";
    ASSERT_TRUE(loss.When().has_value()) << "the call gave up on the session";
    const auto answered = std::chrono::duration_cast<std::chrono::milliseconds>(gaps.LongestEnded() - *loss.When());
    std::cout << "stall " << gaps.Longest().count() << " ms, the window answered " << answered.count()
              << " ms after the link gave up" << std::endl;
    EXPECT_LT(answered, 2500ms) << "a second call after the first one gave up held the window as long again";
  }
  ASSERT_EQ(::kill(service, SIGCONT), 0);
  EXPECT_TRUE(Eventually([&] { return app_->Words().ServiceLinkState.load() == kLinked; }, 30s)) << Said();
  EXPECT_TRUE(Eventually([&] { return Status() == "disconnected"; }, 10s)) << Status();

  // A second client started by the user wakes this one and ends.
  Dialog().OnCancel();
  ASSERT_EQ(app_->Words().MainWindowHandle.load(), 0u);
  std::vector<std::string> environment = {"VEILPATH_ROOT=" + folders_.Root().string(), "HOME=" + temp_.path().string(),
                                          "NO_AT_BRIDGE=1"};
  for (const char* name : {"DISPLAY", "XAUTHORITY"}) {
    if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
  }
  auto second = platform::os::Process::Spawn(
      {.program = folders_.program / "Veilpath", .environment = environment, .capture_output = false});
  ASSERT_NE(second.process, nullptr);
  EXPECT_TRUE(Eventually([&] { return second.process->ExitCode().has_value(); }, 20s));
  EXPECT_EQ(second.process->ExitCode(), 0u);
  EXPECT_TRUE(Eventually([&] { return app_->Words().MainWindowHandle.load() != 0; }, 20s)) << "woken";
}

// The demo as a newcomer meets it: the client comes up while the service
// still initialises.
class FreshDemo : public ClientEndToEnd {
 protected:
  FreshDemo() { wait_for_ready_ = false; }
};

// A shown top-level window that belongs to the main window (a modal dialog
// over it); null for none.
GtkWindow* ModalOver(CVeilpathDialog& dialog) {
  GtkWidget* owner = dialog.GetWindow() != nullptr ? dialog.GetWindow()->Widget() : nullptr;
  GtkWindow* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* entry = toplevels; entry != nullptr; entry = entry->next) {
    auto* window = GTK_WINDOW(entry->data);
    if (owner != nullptr && gtk_widget_get_visible(GTK_WIDGET(window)) &&
        gtk_window_get_transient_for(window) == GTK_WINDOW(owner)) {
      found = window;
    }
  }
  g_list_free(toplevels);
  return found;
}

// The first client of a fresh demo, started while the service initialises:
// it links before the service is up, learns the first usable state from the
// service's notice, and opens the tutorial then, once. The location the
// demo prefers, stored once the service is ready, is what the label shows
// and where Connect goes.
TEST_F(FreshDemo, TheFirstClientShowsTheTutorialAndThePreferredLocation) {
  int tutorials = 0;
  std::string status_with_tutorial;
  LaunchClient();
  {
    // Closed from inside its modal run, as the user would close it.
    InModalRun close_it(
        [&] {
          ++tutorials;
          status_with_tutorial = Status();
          gtk_window_close(ModalOver(Dialog()));
        },
        [&] { return app_->MainDialog() != nullptr && ModalOver(Dialog()) != nullptr; });
    ASSERT_TRUE(Eventually([&] { return close_it.ran && ModalOver(Dialog()) == nullptr; }, 40s)) << Status() << "\n"
                                                                                                 << Said();
  }
  EXPECT_EQ(tutorials, 1);
  EXPECT_EQ(status_with_tutorial, "disconnected") << "it opened once the service was up";

  // As the demo did once the service was ready: its gateway is preferred.
  ASSERT_EQ(kzr::settings::SetPropertyToCustomFile(Settings(), L"Veilpath", L"PreferredServer",
                                                   std::to_wstring(kDemoServerId)),
            0u);
  EXPECT_TRUE(Eventually([&] { return Dialog().FindById("location").Text() == "Frankfurt"; }, 10s))
      << "the label shows the stored preference: " << Dialog().FindById("location").Text();

  // Nothing later brings the tutorial back: not the settings pane's OK, not a reload.
  Click("settings_button");
  ASSERT_TRUE(Eventually([&] { return Shows("save_settings"); }, 5s));
  const InModalRun never([&] { ++tutorials; }, [&] { return ModalOver(Dialog()) != nullptr; });
  Click("save_settings");
  Pump(2s);
  EXPECT_EQ(tutorials, 1);
  EXPECT_EQ(Dialog().FindById("location").Text(), "Frankfurt");

  Click("start");
  EXPECT_TRUE(Eventually([&] { return Status() == "connected"; }, 60s)) << Status() << "\n" << Said();
  auto status = ipc::ZeroRecord<ipc::ServiceStatusRecord>();
  ASSERT_EQ(app_->Link().SvcGetServiceStatus(status), 0u);
  EXPECT_EQ(status.CurrentServer.ServerId, kDemoServerId) << "Connect went where the label said";
}

// The optimal location, chosen as a user does, connects: its gateway's name
// resolves in the service's namespace as a real deployment's does.
TEST_F(ClientEndToEnd, TheOptimalLocationChosenFromTheListConnects) {
  StartClient();
  ASSERT_NO_FATAL_FAILURE(ChooseLocation(0));
  Click("start");
  EXPECT_TRUE(Eventually([&] { return Status() == "connected"; }, 60s)) << Status() << "\n" << Said();
  EXPECT_EQ(ServiceState(), kConnected);
}

// A service that does not answer (stopped by a signal) when the client
// starts: the window says it cannot be reached within about three polls,
// and the client binds once it answers again.
TEST_F(ClientEndToEnd, AStoppedServiceAtTheClientsStartShowsUnreachableWithinTwentySeconds) {
  const auto service = static_cast<pid_t>(system_->Service()->id());
  ASSERT_EQ(::kill(service, SIGSTOP), 0);
  CloseTheTutorialForGood();
  LaunchClient();
  const auto took = UntilUnreachable(30s);
  std::cout << "unreachable " << took.count() << " ms after the start" << std::endl;
  EXPECT_LT(took, 20s) << Status();
  ASSERT_EQ(::kill(service, SIGCONT), 0);
  EXPECT_TRUE(Eventually([&] { return Status() == "disconnected"; }, 30s)) << Status() << "\n" << Said();
}

// A service killed under the running client (SIGKILL: no stopping notice):
// the link notices within the watcher's poll and the window says so within 5 s.
TEST_F(ClientEndToEnd, AKilledServiceShowsUnreachableWithinFiveSeconds) {
  StartClient();
  Pump(1s);
  system_->KillService();
  const auto took = UntilUnreachable(40s);
  std::cout << "unreachable " << took.count() << " ms after the kill" << std::endl;
  EXPECT_LT(took, 5s) << Status();
  EXPECT_EQ(app_->Words().ServiceLinkState.load(), kServiceGone);
}

// The end of the user's session (SIGTERM) ends the installed client linked
// to the service at once: in well under a second, and under two with the
// tutorial open in its modal run, where it used to live on until the
// tutorial was closed.
TEST_F(ClientEndToEnd, TheSessionsEndEndsALinkedClientWithItsTutorialOpenOrNot) {
  const std::wstring ini = (folders_.DataFolder() / "veilpath.ini").wstring();
  std::vector<std::string> environment = {"VEILPATH_ROOT=" + folders_.Root().string(), "HOME=" + temp_.path().string(),
                                          "XDG_CONFIG_HOME=" + (temp_.path() / "config-home").string(),
                                          "XDG_STATE_HOME=" + (temp_.path() / "state-home").string(), "NO_AT_BRIDGE=1"};
  for (const char* name : {"DISPLAY", "XAUTHORITY"}) {
    if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
  }
  const auto ends_within = [&](std::chrono::milliseconds bound, std::vector<std::string> arguments,
                               const std::function<bool(pid_t)>& up) {
    auto client = platform::os::Process::Spawn({.program = folders_.program / "Veilpath",
                                                .arguments = std::move(arguments),
                                                .environment = environment,
                                                .capture_output = false});
    ASSERT_NE(client.process, nullptr);
    const auto pid = static_cast<pid_t>(client.process->id());
    ASSERT_TRUE(Eventually([&] { return up(pid) || client.process->ExitCode().has_value(); }, 30s)) << Said();
    ASSERT_FALSE(client.process->ExitCode().has_value());
    const auto sent = std::chrono::steady_clock::now();
    ::kill(pid, SIGTERM);
    EXPECT_TRUE(platform::os::WaitOne(client.process, 10s, platform::os::RealClock::Instance()).signalled());
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
    std::cout << "SIGTERM to exit: " << took.count() << " ms (bound " << bound.count() << " ms)" << std::endl;
    EXPECT_LT(took, bound);
    EXPECT_EQ(client.process->ExitCode(), 0u);
    if (!client.process->ExitCode()) client.process->Terminate(1s, platform::os::RealClock::Instance());
  };

  // Linked: the client stores its UI language through the service once it is.
  ASSERT_EQ(kzr::settings::SetPropertyToCustomFile(ini, L"Veilpath", L"DontShowTutorial", L"1"), 0u);
  ends_within(1s, {"/nogui"}, [&](pid_t) {
    std::wstring language;
    kzr::settings::GetPropertyFromCustomFile(ini, L"Settings", L"Language", L"", language);
    return !language.empty();
  });
  // Linked with the tutorial open: the main window opens it once the service is up.
  ASSERT_EQ(kzr::settings::SetPropertyToCustomFile(ini, L"Veilpath", L"DontShowTutorial", L""), 0u);
  ends_within(2s, {}, [&](pid_t pid) { return ShownWindowsOf(GdkXDisplay(), pid) == 2; });
}

// A keyboard alone, no click and no call into the client: from the start,
// Tab to Connect and Enter connect the real service; Tab to Settings and
// Enter open the pane, an arrow key changes a setting and Escape leaves the
// pane as Cancel does; Tab to Disconnect and Enter disconnect.
TEST_F(ClientEndToEnd, KeysAloneConnectChangeASettingAndDisconnect) {
  StartClient();
  ASSERT_TRUE(Eventually([&] { return gtk_widget_has_focus(Dialog().GetView()->Canvas()) != FALSE; }, 5s))
      << "the shown window's page has the keyboard";
  ASSERT_TRUE(TabTo("start"));
  PressKey("Return");
  EXPECT_TRUE(Eventually([&] { return Status() == "connected"; }, 60s)) << Status() << "\n" << Said();
  EXPECT_EQ(ServiceState(), kConnected);

  ASSERT_TRUE(TabTo("settings_button"));
  PressKey("Return");
  ASSERT_TRUE(Eventually([&] { return Shows("settings_pane"); }, 5s));
  ASSERT_TRUE(TabTo("autoconnect"));
  const std::string before = Dialog().FindById("autoconnect").GetValue().ToText();
  PressKey("Down");
  EXPECT_NE(Dialog().FindById("autoconnect").GetValue().ToText(), before);
  PressKey("Escape");
  EXPECT_TRUE(Eventually([&] { return !Shows("settings_pane"); }, 5s)) << "Escape closes the pane";
  EXPECT_EQ(Focused(), "settings_button");

  ASSERT_TRUE(TabTo("stop"));
  PressKey("Return");
  EXPECT_TRUE(Eventually([&] { return Status() == "disconnected"; }, 30s)) << Status() << "\n" << Said();
  EXPECT_EQ(ServiceState(), kReady);
}

// A screen reader (the desktop's switch on and a process named as Orca in a
// /proc of the test's own, never the machine's): it hears the state, presses
// Connect with its action and the real service connects, hears the change,
// and reads the settings pane right after its action opened it.
TEST_F(ClientEndToEnd, AReaderHearsTheStateConnectsByItsActionAndReadsTheSettingsPane) {
  if (!desktop_->missing().empty()) GTEST_SKIP() << desktop_->missing();
  ASSERT_TRUE(desktop_->SetScreenReaderEnabled(true));
  const std::filesystem::path proc = temp_.path() / "proc";
  std::filesystem::create_directories(proc / "4242");
  std::ofstream(proc / "4242" / "comm") << "orca\n";
  StartClient(ScreenReaderSources{desktop_->address(), proc});
  ASSERT_EQ(app_->IsScreenReaderActive(), true);

  const auto tree = ReadTree(VEILPATH_ATSPI_READER);
  EXPECT_NE(FindLine(tree, "status bar", "You are not protected\\nYour traffic is not encrypted."), nullptr);
  const ReaderLine* connect = FindLine(tree, "push button", "Connect");
  ASSERT_NE(connect, nullptr);
  EXPECT_EQ(connect->key, "Alt C");
  Reader listener(VEILPATH_ATSPI_READER, {"listen", "object:property-change:accessible-name", "90"});
  ASSERT_TRUE(listener.WaitForLine("ready"));
  EXPECT_TRUE(DoReaderAction(VEILPATH_ATSPI_READER, "push button", "Connect"));
  EXPECT_TRUE(Eventually([&] { return Status() == "connected"; }, 60s)) << Status() << "\n" << Said();
  EXPECT_EQ(ServiceState(), kConnected);
  EXPECT_TRUE(
      listener.WaitForLine("event|status bar|You are protected\\nYour traffic goes through an encrypted tunnel."))
      << "the change is heard";

  EXPECT_TRUE(DoReaderAction(VEILPATH_ATSPI_READER, "push button", "Settings"));
  const auto pane = ReadTree(VEILPATH_ATSPI_READER);
  EXPECT_NE(FindLine(pane, "combo box", "When I join an unsecured WiFi network: Offer to connect"), nullptr);
  EXPECT_NE(FindLine(pane, "combo box", "Language: English"), nullptr);
  EXPECT_TRUE(DoReaderAction(VEILPATH_ATSPI_READER, "push button", "Disconnect"));
  EXPECT_TRUE(Eventually([&] { return Status() == "disconnected"; }, 30s)) << Status() << "\n" << Said();
}

// The demo's messaging host, as the client asks it (HTTPS, the demo CA):
// the three elements the demo shows, and nothing for the others.
TEST(DemoMessagingHost, AnswersTheBannerTheTutorialAndTheOfferOverTheDemoCa) {
  const TempFolder temp;
  const DemoFolders folders{temp.path() / "demo", temp.path() / "opt/veilpath"};
  const DemoContentServer content(folders, {});
  const std::string defaults = content.DefaultsLines();
  EXPECT_NE(defaults.find("MessagingHost=localhost\nMessagingPort=" + std::to_string(content.Port()) + "\n"),
            std::string::npos);
  EXPECT_TRUE(defaults.ends_with("\n[servers]\nCefFriendlyDomains=localhost\n")) << "the browser shows its pages";

  struct MessagingCase {
    std::string element;
    std::uint32_t status;
    std::vector<std::string> holds;  // texts the page has
    bool sets_cookie;
  };
  const std::vector<MessagingCase> cases = {
      {"0", 200, {"<body>"}, true},
      {"252", 200, {"QvCommand('{app:close_veilpath_tutorial}')", "QvCommand('app:remote_content_screen:226')"}, false},
      {"226", 200, {"id=\"_title_def\"", "qv_command=\"app:open_gui\""}, false},
      {"227", 404, {}, false},
  };
  for (const auto& [element, status, holds, sets_cookie] : cases) {
    platform::http::Request request;
    request.host = "localhost";
    request.port = content.Port();
    request.path = "/api/?action=1&p_pro=58&p_elm=" + element + "&p_lng=en&p_lid=US&p_vbd=4000&p_kwcs=0";
    request.secure = true;
    request.ca_file = content.CaFile().string();
    const auto answer = platform::http::Perform(request, {});
    ASSERT_TRUE(answer.ok()) << element << ": " << answer.error.message();
    EXPECT_EQ(answer.status, status) << element;
    for (const auto& text : holds) EXPECT_NE(answer.answer.find(text), std::string::npos) << element << ": " << text;
    const bool cookie = std::any_of(answer.headers.begin(), answer.headers.end(), [](const std::string& line) {
      return line.starts_with("Set-Cookie: " + std::string(kDemoBannerCookie) + ";");
    });
    EXPECT_EQ(cookie, sets_cookie) << element;
  }
  EXPECT_EQ(content.MessagingRequests().size(), cases.size());
}

}  // namespace
}  // namespace Veilpath::testing
