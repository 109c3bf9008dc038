#pragma once

#include "client/app/core/veilpath_app.h"
#include "client/app/link/service_endpoint.h"
#include "client/ui_lib/qv_htm_popup.h"
#include "ipc/notify_client.h"
#include "platform/htmlkit/gtk/html_view.h"
#include "tests/client/app/fixtures/client_harness.h"
#include "tests/client/app/fixtures/fake_tunnel_host.h"
#include "tests/client/app/gui/dialog_clicks.h"
#include "tests/fixtures/gui_input/gui_input.h"
#include "tests/fixtures/htmlkit/window_capture.h"
#include "tests/fixtures/temp_folder.h"

#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Veilpath::testing {

// Closes every top-level window still shown (a modal dialog a test opened).
inline void CloseShownWindows() {
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    if (gtk_widget_get_visible(GTK_WIDGET(item->data))) gtk_window_close(GTK_WINDOW(item->data));
  }
  g_list_free(windows);
}

// The shown top-level windows of the client that are neither menus nor the tray icon.
inline std::vector<GtkWidget*> ShownWindows() {
  std::vector<GtkWidget*> shown;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* entry = toplevels; entry != nullptr; entry = entry->next) {
    auto* window = static_cast<GtkWidget*>(entry->data);
    if (gtk_widget_get_visible(window) && gtk_window_get_window_type(GTK_WINDOW(window)) == GTK_WINDOW_TOPLEVEL &&
        std::string(G_OBJECT_TYPE_NAME(window)) != "GtkTrayIcon") {
      shown.push_back(window);
    }
  }
  g_list_free(toplevels);
  return shown;
}

// Closes every top-level window still open when the time is up (a modal
// dialog a test did not get to close).
struct SafetyClose {
  guint id = 0;
  bool fired = false;
  explicit SafetyClose(guint ms) : id(g_timeout_add(ms, &SafetyClose::Fire, this)) {}
  ~SafetyClose() {
    if (!fired) g_source_remove(id);
  }
  SafetyClose(const SafetyClose&) = delete;
  SafetyClose& operator=(const SafetyClose&) = delete;
  static int Fire(void* data) {
    static_cast<SafetyClose*>(data)->fired = true;
    CloseShownWindows();
    return G_SOURCE_REMOVE;
  }
};

// Runs a test's steps once, inside whatever loop runs when `ready` first
// holds (looked at every 20 ms): a modal run the test starts next.
class InModalRun {
 public:
  explicit InModalRun(
      std::function<void()> steps, std::function<bool()> ready = [] { return true; })
      : steps_(std::move(steps)), ready_(std::move(ready)), id_(g_timeout_add(20, &InModalRun::Look, this)) {}
  ~InModalRun() {
    if (!ran) g_source_remove(id_);
  }
  InModalRun(const InModalRun&) = delete;
  InModalRun& operator=(const InModalRun&) = delete;

  bool ran = false;

 private:
  static int Look(void* data) {
    auto& self = *static_cast<InModalRun*>(data);
    if (!self.ready_()) return G_SOURCE_CONTINUE;
    self.ran = true;
    self.steps_();
    return G_SOURCE_REMOVE;
  }

  std::function<void()> steps_;
  std::function<bool()> ready_;
  guint id_;
};

// The fake service's run state as the test sets it (this process serves it).
class RunningHere final : public IServiceControl {
 public:
  explicit RunningHere(const std::atomic<int>& state) : state_(state) {}
  ServiceRunState GetServiceRunState() override { return {state_.load(), ::getpid()}; }

 private:
  const std::atomic<int>& state_;
};

// The whole client in this process on the X display (xvfb-run), against a
// fake service of two locations; without a display with XTest it skips.
class ClientGuiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { display_ = OpenTestDisplay(); }

  void SetUp() override {
    if (!display_) GTEST_SKIP() << "no X display with XTest: run under xvfb-run";
    std::filesystem::create_directories(folder_.path() / "run-user");
    std::filesystem::permissions(folder_.path() / "run-user", std::filesystem::perms(0700));
    std::filesystem::create_directories(folder_.path() / "data");
    properties_.Set(L"registry://LocalMachine/Veilpath/DataFolder", (folder_.path() / "data").wstring());
    service_.user_settings_file = folder_.path() / "data" / "veilpath.ini";
    // The tutorial does not open by itself: a page closed it for good before.
    ASSERT_EQ(kzr::settings::SetPropertyToCustomFile(service_.user_settings_file.wstring(), L"Veilpath",
                                                     L"DontShowTutorial", L"1"),
              0u);
    service_.SetLocations(
        {{7, L"Amsterdam", L"Netherlands - Amsterdam"}, {9, L"Salt Lake City", L"United States - Salt Lake City"}});
  }
  void TearDown() override {
    if (app_) app_->ExitInstance();
    app_.reset();
    if (display_) Pump(std::chrono::milliseconds(20));
  }

  void StartClient(std::vector<std::wstring> arguments = {}) {
    ClientParts parts;
    parts.arguments = std::move(arguments);
    parts.require_display = false;  // opened by the fixture
    parts.user_folder = folder_.path() / "run-user" / "veilpath";
    parts.session_id = 2;
    parts.open_session = [this](std::unique_ptr<ipc::ServiceSession>& out) {
      return ipc::ServiceSession::Open(service_.Endpoint(), kServiceCallLimits, out);
    };
    parts.open_service_control = [this] { return std::make_unique<RunningHere>(service_state_); };
    parts.properties = properties_;
    parts.install_crash_handler = false;
    parts.take_end_session_signals = false;
    parts.deployment = NowhereDeployment();
    parts.signed_config_file = folder_.path() / "config-home/veilpath/config/veilpath.cfg";
    parts.start_program = [](const platform::os::SpawnRequest&) { return false; };
    parts.cookie_store = &cookie_store_;
    if (adjust_parts_) adjust_parts_(parts);
    app_ = std::make_unique<CVeilpathApp>(std::move(parts));
    ASSERT_TRUE(app_->InitInstance());
  }

  CVeilpathDialog& Dialog() { return *app_->MainDialog(); }
  std::string Body(std::string_view attribute) { return Dialog().GetDocument().Body().AttributeOr(attribute); }

  // The main window is on the screen with its page laid out and `status`.
  bool ShownWith(const std::string& status) {
    return PumpUntil(
        [&] {
          GtkWidget* widget = Dialog().GetWindow() != nullptr ? Dialog().GetWindow()->Widget() : nullptr;
          GdkWindow* gdk = widget != nullptr ? gtk_widget_get_window(widget) : nullptr;
          return gdk != nullptr && gdk_window_is_viewable(gdk) && Dialog().GetView() != nullptr &&
                 Dialog().GetView()->GetView().ViewportWidth() > 0 && Body("status") == status;
        },
        std::chrono::milliseconds(10000));
  }

  std::optional<platform::htmlkit::Rect> BoxOf(std::string_view id) {
    const auto element = Dialog().FindById(id);
    return element ? Dialog().GetView()->GetView().Box(element) : std::nullopt;
  }
  bool Visible(std::string_view id) {
    const auto box = BoxOf(id);
    return box && box->width > 0 && box->height > 0;
  }
  void Click(std::string_view id) { ClickElement(Dialog(), Dialog().FindById(id)); }

  // The toaster whose message holds the text (slid in when `shown`); null for none.
  QvHtm_Popup* Toaster(std::string_view text, bool shown = true) {
    for (const auto& popup : app_->GetToasterManager()->Popups()) {
      const auto content = popup->FindById("content");
      if ((!shown || popup->State() == kPopupShown) && content && content.Text().find(text) != std::string::npos) {
        return popup.get();
      }
    }
    return nullptr;
  }
  // Whether the service is called so (as the fake writes calls down) within the bound.
  bool ServiceGets(const std::wstring& call) {
    return PumpUntil([&] {
      const auto calls = service_.TakeCalls();
      return std::find(calls.begin(), calls.end(), call) != calls.end();
    });
  }
  // A user's click on what opens a popup (a menu, a drop-down's list): the
  // popup's window once it shows, else null.
  GtkWidget* OpenPopup(std::string_view id) {
    Click(id);
    if (!PumpUntil([&] { return Dialog().GetView()->PopupWindows().size() == 1; })) return nullptr;
    Pump(std::chrono::milliseconds(150));
    return Dialog().GetView()->PopupWindows()[0];
  }
  bool Enabled(std::string_view id) {
    return (Dialog().FindById(id).State() & platform::htmlkit::state::kDisabled) == 0;
  }
  // One notification to the client, as the service sends it.
  void Notify(const std::function<ipc::CallOutcome(ipc::ClientNotifyBinding&)>& call) {
    std::unique_ptr<ipc::ClientNotifyBinding> binding;
    ASSERT_FALSE(ipc::ClientNotifyBinding::Connect(folder_.path() / "run-user/veilpath/VeilpathStandaloneEndpoint_2",
                                                   std::chrono::seconds(1), std::chrono::seconds(3), binding));
    EXPECT_TRUE(call(*binding).Succeeded());
  }
  Capture Snap() {
    Pump(std::chrono::milliseconds(150));
    return Capture(Dialog().GetWindow()->Widget(), Dialog().GetView()->Canvas());
  }

  static inline bool display_ = false;
  TempFolder folder_;
  platform::registry::Store store_{folder_.path() / "registry"};
  kzr::settings::RegistryProperties properties_{store_};
  FakeTunnelHost service_;
  std::atomic<int> service_state_{kServiceRunning};
  // What a test changes in the client's parts before StartClient starts it.
  std::function<void(ClientParts&)> adjust_parts_;
  kzr::ui_lib::HtmLayoutCookieManager cookie_store_{
      {nullptr, [this] { return std::filesystem::path(folder_.path() / "config-home"); }}};
  std::unique_ptr<CVeilpathApp> app_;
};

}  // namespace Veilpath::testing
