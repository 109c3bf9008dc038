// The main window of the whole client on the X display: how it looks in the
// service's states (captured, chosen pixels checked, and written as PNG files
// with VEILPATH_SCREENSHOTS), and what the user's clicks do.
#include "client/app/shared/client_messages.h"
#include "client/app/tray_icon/tray_menu.h"
#include "client/ui_lib/ui_language.h"
#include "platform/net/address_changes.h"
#include "platform/os/process.h"
#include "platform/os/utf8.h"
#include "platform/os/wait.h"
#include "tests/client/app/gui/gui_app_fixture.h"
#include "tests/fixtures/gui_input/system_tray.h"
#include "tests/fixtures/loopback_server.h"
#include "tests/fixtures/network_namespace.h"
#include "tests/fixtures/test_pki.h"

namespace Veilpath::testing {
namespace {

using platform::htmlkit::Rect;

ipc::ServiceStatusRecord Record(std::int32_t state, std::int32_t error = 0, std::int32_t server = 0) {
  auto record = ipc::ZeroRecord<ipc::ServiceStatusRecord>();
  record.State = state;
  record.Error = error;
  record.ServerCount = 2;
  record.CurrentServer.ServerId = server;
  return record;
}

// The middle of the state's mark, a small square before the status line.
std::uint32_t MarkColour(const Capture& capture, const Rect& mark) {
  return capture.Pixel(mark.x + mark.width / 2, mark.y + mark.height / 2);
}

TEST_F(ClientGuiTest, TheMainWindowInEachStateOfTheService) {
  StartClient();
  ASSERT_TRUE(ShownWith("disconnected")) << Body("status");
  EXPECT_NE(app_->Words().MainWindowHandle.load(), 0u);
  EXPECT_EQ(Body("singleServer"), "false");
  const Rect window = Dialog().GetWindow()->WindowRect();
  EXPECT_EQ(window.width, 420) << "the page's width";
  EXPECT_GT(window.height, 300);

  struct Case {
    const char* name;
    ipc::ServiceStatusRecord record;
    std::uint32_t error_event;
    const char* status;
    std::uint32_t mark;
    const char* button;
  };
  const Case cases[] = {
      {"main_window_disconnected", Record(2), 0, "disconnected", 0xE0483E, "start"},
      {"main_window_connecting", Record(4), 0, "connecting", 0xF0B429, "stop"},
      {"main_window_connected", Record(3, 0, 7), 0, "connected", 0x2FBF5F, "stop"},
      {"main_window_error", Record(1, 8), 8, "error", 0xE0483E, "start"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Dialog().OnStatusRecord(c.record);
    if (c.error_event != 0) Dialog().SetErrorAttribute(static_cast<std::int32_t>(c.error_event));
    EXPECT_EQ(Body("status"), c.status);
    const Capture capture = Snap();
    capture.Save(c.name);
    EXPECT_LT(ColourDistance(MarkColour(capture, *BoxOf("shield")), c.mark), 40)
        << std::hex << MarkColour(capture, *BoxOf("shield"));
    EXPECT_TRUE(Visible(c.button));
    EXPECT_GT(capture.Share(0xF4F6F8), 0.2) << "the page's ground is drawn";
  }
  EXPECT_EQ(Dialog().FindById("location").Text(), "Amsterdam") << "connected to 7";
  EXPECT_TRUE(Visible("error_server_full"));
  EXPECT_FALSE(Visible("error_generic"));
}

TEST_F(ClientGuiTest, TheBannerFromTheMessagingHostShowsWholeBelowThePage) {
  TestPki pki;
  LoopbackServer server(pki.Valid());
  server.Script("/api/", ScriptedAnswer{200,
                                        "<html><body style='margin:0;height:60px;background-color:#2f7de1'>"
                                        "</body></html>",
                                        "text/html"});
  adjust_parts_ = [&](ClientParts& parts) {
    parts.deployment->MessagingHost = L"127.0.0.1";
    parts.deployment->MessagingPort = server.Port();
    parts.deployment->CaFile = platform::os::WideFromUtf8(pki.CaFile());
  };
  StartClient();
  ASSERT_TRUE(ShownWith("disconnected"));
  ASSERT_TRUE(PumpUntil([&] { return Visible("banner"); }));
  EXPECT_TRUE(PumpUntil([&] {
    const auto banner = BoxOf("banner");
    return banner && banner->y + banner->height <= Dialog().GetWindow()->WindowRect().height;
  })) << "the window grew to take the banner in";
  EXPECT_TRUE(PumpUntil([&] {
    const auto banner = BoxOf("banner");
    const Capture capture = Snap();
    return ColourDistance(capture.Pixel(banner->x + banner->width / 2, banner->y + banner->height / 2), 0x2F7DE1) < 40;
  })) << "the banner's page is drawn";
  Snap().Save("main_window_banner");
  ASSERT_FALSE(server.Requests().empty());
  EXPECT_NE(server.Requests()[0].target.find("&p_elm=0&"), std::string::npos);

  // An update downloads: its progress row shows, and the banner stays whole
  // in the window.
  const auto banner_before = BoxOf("banner");
  app_->Words().UpdatePhase.exchange(kUpdateDownloading);
  platform::ui::PostMessage(app_->Words().MainWindowHandle.load(), WM_KW_UPDATE_PHASE, 0, 0);
  platform::ui::PostMessage(app_->Words().MainWindowHandle.load(), WM_KW_UPDATE_PROGRESS, 0, 40);
  ASSERT_TRUE(PumpUntil([&] { return Body("status") == "updating" && Visible("progress"); }));
  Pump(std::chrono::milliseconds(200));
  const auto banner = BoxOf("banner");
  ASSERT_TRUE(banner && banner_before);
  EXPECT_EQ(banner->height, banner_before->height);
  EXPECT_LE(banner->y + banner->height, Dialog().GetWindow()->WindowRect().height) << "the banner is not cut";
  EXPECT_LE(Dialog().GetView()->GetView().ContentSize().height, Dialog().GetWindow()->WindowRect().height)
      << "nothing of the page is cut";
  Snap().Save("main_window_updating_banner");
  app_->ExitInstance();
  app_.reset();
}

TEST_F(ClientGuiTest, ConnectAndChooseALocationByClicking) {
  StartClient();
  ASSERT_TRUE(ShownWith("disconnected"));
  service_.TakeCalls();
  Click("start");
  EXPECT_TRUE(ServiceGets(L"connect 0")) << "the optimal location, none being preferred";

  Click("anchor");
  ASSERT_TRUE(PumpUntil([&] { return !Dialog().GetDocument().Popups().empty(); }));
  const auto item = Dialog().FindById("popup").Child(1);
  ASSERT_TRUE(item);
  EXPECT_EQ(item.Text(), "United States - Salt Lake City");
  ClickElement(Dialog(), item);
  EXPECT_TRUE(PumpUntil([&] { return Body("location") == "salt-lake-city"; })) << Body("location");
  EXPECT_EQ(Dialog().FindById("location").Text(), "Salt Lake City");
  EXPECT_TRUE(Dialog().GetDocument().Popups().empty());
  const auto calls = service_.TakeCalls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), L"write Veilpath/PreferredServer=9"), calls.end());
  EXPECT_EQ(std::find(calls.begin(), calls.end(), L"connect 9"), calls.end()) << "choosing does not connect";
  Snap().Save("main_window_location");
}

TEST_F(ClientGuiTest, TheSettingsPaneAndTheLocationMenuOpenByClicking) {
  StartClient();
  ASSERT_TRUE(ShownWith("disconnected"));
  Click("settings_button");
  ASSERT_TRUE(PumpUntil([&] { return Visible("settings_pane"); }));
  EXPECT_EQ(Body("pane"), "settings");
  EXPECT_FALSE(Visible("create_desktop_icon")) << "not an OEM 4 build";
  EXPECT_EQ(Dialog().FindById("language").GetValue().ToText(), "1033") << "the current language";
  EXPECT_EQ(Dialog().FindById("autoconnect").GetValue().ToText(), "1") << "the default: offer to connect";
  Snap().Save("main_window_settings");
  Click("close_pane");
  EXPECT_TRUE(PumpUntil([&] { return !Visible("settings_pane"); }));

  GtkWidget* menu = OpenPopup("anchor");
  ASSERT_NE(menu, nullptr);
  const Capture capture(menu, menu);
  capture.Save("main_window_location_menu");
  EXPECT_GT(capture.Share(0xFFFFFF), 0.5) << "the menu's ground";
  EXPECT_GT(capture.Height(), 40) << "two items";
}

// Keys alone through the X server, no click first: Tab goes through every
// control of the page, each showing the focus ring (written as
// "main_window_focus_<id>"); Enter on Settings opens the pane, the arrow keys
// change a setting there, Escape closes the pane as Cancel does (nothing is
// saved) and the focus comes back to Settings; Enter opens the location menu
// and the arrows and Enter choose in it; Alt+C connects.
TEST_F(ClientGuiTest, KeysAloneReachEveryControlWithAVisibleRing) {
  StartClient();
  ASSERT_TRUE(ShownWith("disconnected"));
  ASSERT_TRUE(PumpUntil([&] { return gtk_widget_has_focus(Dialog().GetView()->Canvas()) != FALSE; }))
      << "the shown window's page has the keyboard";
  service_.TakeCalls();
  const auto focused = [&] { return Dialog().GetDocument().FocusElement().AttributeOr("id"); };
  const auto expect_ring = [&](const std::string& id) {
    const Capture capture = Snap();
    capture.Save("main_window_focus_" + id);
    const auto box = BoxOf(id);
    ASSERT_TRUE(box) << id;
    EXPECT_GE(ShareAround([&capture](int x, int y) { return capture.Pixel(x, y); }, *box, 2, 0x1A5FB4, 60), 0.8) << id;
  };
  std::vector<std::string> order;
  for (int i = 0; i < 5; ++i) {
    PressKey("Tab");
    order.push_back(focused());
    expect_ring(order.back());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"close", "minimize", "dropdown", "start", "settings_button"}));

  PressKey("Return");
  ASSERT_TRUE(PumpUntil([&] { return Visible("settings_pane"); }));
  const std::string before = Dialog().FindById("autoconnect").GetValue().ToText();
  for (int i = 0; i < 8 && focused() != "autoconnect"; ++i) PressKey("Tab");
  ASSERT_EQ(focused(), "autoconnect");
  expect_ring("autoconnect");
  PressKey("Down");
  EXPECT_NE(Dialog().FindById("autoconnect").GetValue().ToText(), before) << "changed by the arrow key";
  PressKey("Tab");
  expect_ring(focused());
  PressKey("Escape");
  EXPECT_TRUE(PumpUntil([&] { return !Visible("settings_pane"); })) << "Escape closes the pane";
  EXPECT_FALSE(Dialog().SettingsPaneOpen());
  EXPECT_EQ(focused(), "settings_button");
  for (const std::wstring& call : service_.TakeCalls()) {
    EXPECT_EQ(call.find(L"AutoconnectMode"), std::wstring::npos) << "nothing saved: " << call;
  }

  // The location menu opens with Enter and is used with the arrows.
  for (int i = 0; i < 8 && focused() != "dropdown"; ++i) PressKey("Tab");
  ASSERT_EQ(focused(), "dropdown");
  PressKey("Return");
  ASSERT_TRUE(PumpUntil([&] { return !Dialog().GetDocument().Popups().empty(); }));
  PressKey("Down");
  PressKey("Down");
  PressKey("Return");
  EXPECT_TRUE(PumpUntil([&] { return Body("location") == "salt-lake-city"; })) << Body("location");
  EXPECT_TRUE(Dialog().GetDocument().Popups().empty());

  PressKeyWith({"Alt_L"}, "c");
  EXPECT_TRUE(ServiceGets(L"connect 9")) << "Alt+C is Connect, to the location chosen";
}

TEST_F(ClientGuiTest, ClosedItGoesToTheTrayAndComesBackOnOpen) {
  StartClient();
  ASSERT_TRUE(ShownWith("disconnected"));
  Click("close");
  EXPECT_TRUE(PumpUntil([&] { return app_->Words().MainWindowHandle.load() == 0; }));
  EXPECT_TRUE(PumpUntil([&] { return !Dialog().GetWindow()->IsAlive(); })) << "destroyed, not hidden";
  platform::ui::SendMessage(app_->Words().TrayWindowHandle.load(), platform::ui::message::kCommand, kTrayOpen, 0);
  EXPECT_TRUE(ShownWith("disconnected"));
  EXPECT_EQ(app_->Words().MainWindowHandle.load(), Dialog().GetSafeHwnd());
  EXPECT_GT(Snap().Share(0xF4F6F8), 0.2) << "the page is drawn in the new window";
}

TEST_F(ClientGuiTest, OneLocationHidesTheChoice) {
  service_.SetLocations({{7, L"Amsterdam", L"Netherlands - Amsterdam"}});
  StartClient({L"/nogui"});
  PumpUntil([&] { return app_->Words().ServiceLinkState.load() == kLinked; });
  app_->ShowMainWindow();
  ASSERT_TRUE(ShownWith("disconnected"));
  EXPECT_EQ(Body("singleServer"), "true");
  EXPECT_FALSE(Visible("location_row"));
  EXPECT_FALSE(Visible("dropdown"));
}

TEST_F(ClientGuiTest, TheLocationMenuAlignsEveryItemAlike) {
  service_.SetLocations({{0, L"Optimal location", L"Optimal location (Frankfurt, Germany)"},
                         {7, L"Amsterdam", L"Netherlands - Amsterdam"},
                         {9, L"Salt Lake City", L"United States - Salt Lake City"}});
  StartClient();
  ASSERT_TRUE(ShownWith("disconnected"));
  GtkWidget* menu = OpenPopup("anchor");
  ASSERT_NE(menu, nullptr);
  const Capture capture(menu, menu);
  capture.Save("main_window_location_menu_optimal");
  const auto layer = Dialog().GetView()->GetView().PopupLayers().at(0);
  std::vector<int> text_left;
  for (const auto& item : Dialog().FindById("popup").Children()) {
    auto box = *Dialog().GetView()->GetView().Box(item);
    box.x -= layer.rect.x;
    box.y -= layer.rect.y;
    const auto ink = capture.Ink(box, 0xFFFFFF, 60);
    ASSERT_TRUE(ink) << item.Text();
    text_left.push_back(ink->x);
  }
  ASSERT_EQ(text_left.size(), 3u);
  // A glyph's own side bearing differs by a pixel or two.
  EXPECT_LE(std::abs(text_left[0] - text_left[1]), 2) << "the optimal location starts where the others do";
  EXPECT_LE(std::abs(text_left[1] - text_left[2]), 2);
}

// The language list is long: it stays on the work area (it opens above its
// drop-down where there is more room there), shows the chosen language, and
// follows the arrow keys.
TEST_F(ClientGuiTest, TheLanguageListStaysOnTheWorkAreaAndShowsTheChosenLanguage) {
  StartClient();
  ASSERT_TRUE(ShownWith("disconnected"));
  Click("settings_button");
  ASSERT_TRUE(PumpUntil([&] { return Visible("settings_pane"); }));
  GtkWidget* list = OpenPopup("language");
  ASSERT_NE(list, nullptr);
  GdkRectangle work{};
  GdkWindow* window = gtk_widget_get_window(list);
  gdk_monitor_get_workarea(gdk_display_get_monitor_at_window(gdk_window_get_display(window), window), &work);
  const GdkRectangle shown = ScreenBox(list);
  EXPECT_GE(shown.y, work.y);
  EXPECT_LE(shown.y + shown.height, work.y + work.height) << "the whole list is on the screen";
  EXPECT_GE(shown.x, work.x);
  EXPECT_LE(shown.x + shown.width, work.x + work.width);
  Capture(list, list).Save("main_window_language_list");

  const auto language = Dialog().FindById("language");
  const auto option_shown = [&](std::string_view value) {
    const auto layer = Dialog().GetView()->GetView().PopupLayers().at(0);
    for (const auto& option : language.Children()) {
      if (option.AttributeOr("value") != value) continue;
      const auto box = Dialog().GetView()->GetView().Box(option);
      return box && box->y >= layer.rect.y && box->Bottom() <= layer.rect.Bottom();
    }
    return false;
  };
  EXPECT_TRUE(option_shown("1033")) << "English, the language in use";
  for (int i = 0; i < 17; ++i) PressKey("Down");
  EXPECT_TRUE(PumpUntil([&] { return language.GetValue().ToText() == "3082"; })) << language.GetValue().ToText();
  EXPECT_TRUE(option_shown("3082")) << "the last one, chosen with the keys";
  PressKey("Escape");
  EXPECT_TRUE(PumpUntil([&] { return Dialog().GetView()->PopupWindows().empty(); }));
}

// Stored settings that none of the pane's choices stands for (a language id
// beyond every language, a WiFi behaviour of no number the pane knows): the
// pane shows the default (English, offer to connect) and OK stores neither
// unless the user chose something else.
TEST_F(ClientGuiTest, SettingsOutsideTheirTableShowTheDefaultAndAreNotWritten) {
  const std::wstring file = service_.user_settings_file.wstring();
  ASSERT_EQ(kzr::settings::SetPropertyToCustomFile(file, L"Settings", L"Language", L"70000"), 0u);
  ASSERT_EQ(kzr::settings::SetPropertyToCustomFile(file, L"Settings", L"AutoconnectMode", L"7"), 0u);
  StartClient();
  ASSERT_TRUE(ShownWith("disconnected"));
  EXPECT_EQ(UiLanguage, 1033);
  Click("settings_button");
  ASSERT_TRUE(PumpUntil([&] { return Visible("settings_pane"); }));
  EXPECT_EQ(Dialog().FindById("language").GetValue().ToText(), "1033");
  EXPECT_EQ(Dialog().FindById("autoconnect").GetValue().ToText(), "1");
  Snap().Save("main_window_settings_defaults");
  service_.TakeCalls();
  Click("save_settings");
  ASSERT_TRUE(PumpUntil([&] { return !Visible("settings_pane"); }));
  Pump(std::chrono::milliseconds(300));
  for (const auto& call : service_.TakeCalls()) {
    EXPECT_EQ(call.find(L"write Settings/Language"), std::wstring::npos) << platform::os::Utf8FromWide(call);
    EXPECT_EQ(call.find(L"write Settings/AutoconnectMode"), std::wstring::npos) << platform::os::Utf8FromWide(call);
  }
  std::wstring stored;
  kzr::settings::GetPropertyFromCustomFile(file, L"Settings", L"Language", L"", stored);
  EXPECT_EQ(stored, L"70000");

  // Chosen by the user, English is stored.
  Click("settings_button");
  ASSERT_TRUE(PumpUntil([&] { return Visible("settings_pane"); }));
  ASSERT_NE(OpenPopup("autoconnect"), nullptr);
  ClickElement(Dialog(), Dialog().FindById("autoconnect").Child(2));
  ASSERT_TRUE(PumpUntil([&] { return Dialog().FindById("autoconnect").GetValue().ToText() == "2"; }));
  Click("save_settings");
  EXPECT_TRUE(ServiceGets(L"write Settings/AutoconnectMode=2"));
}

// The location the user's file prefers, changed while the window shows (by
// another program, or another session of the user): the label follows it.
TEST_F(ClientGuiTest, TheLocationLabelFollowsTheStoredPreference) {
  StartClient();
  ASSERT_TRUE(ShownWith("disconnected"));
  EXPECT_EQ(Dialog().FindById("location").Text(), "Optimal location");
  ASSERT_EQ(kzr::settings::SetPropertyToCustomFile(service_.user_settings_file.wstring(), L"Veilpath",
                                                   L"PreferredServer", L"9"),
            0u);
  EXPECT_TRUE(PumpUntil([&] { return Dialog().FindById("location").Text() == "Salt Lake City"; }))
      << Dialog().FindById("location").Text();
  EXPECT_EQ(Body("location"), "salt-lake-city");
  service_.TakeCalls();
  Click("start");
  EXPECT_TRUE(ServiceGets(L"connect 9")) << "Connect goes where the label says";
}

// A service that refuses this user (no login session) is no service the
// client can use: the window says so at once rather than "Starting" for good,
// and offers no Connect.
TEST_F(ClientGuiTest, ARefusedBindShowsTheServiceUnreachableWithinTheGrace) {
  service_.refuse_callers = true;
  const auto started = std::chrono::steady_clock::now();
  StartClient();
  ASSERT_TRUE(ShownWith("unreachable")) << Body("status");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15)) << "within the grace";
  EXPECT_EQ(app_->Words().ServiceLinkState.load(), kServiceGone);
  EXPECT_FALSE(Visible("start")) << "nothing to connect through";
  const Capture capture = Snap();
  capture.Save("main_window_unreachable");
  EXPECT_LT(ColourDistance(MarkColour(capture, *BoxOf("shield")), 0xE0483E), 40);
  EXPECT_GT(capture.Share(0xF4F6F8), 0.2) << "the page's ground is drawn";
}

// The user has the settings pane open while the service stops and comes
// back: OK follows the service, the pane and the choice made in it stay.
TEST_F(ClientGuiTest, TheSettingsPaneFollowsTheServiceAsItGoesAndComesBack) {
  StartClient();
  ASSERT_TRUE(ShownWith("disconnected"));
  Click("settings_button");
  ASSERT_TRUE(PumpUntil([&] { return Visible("settings_pane"); }));
  EXPECT_TRUE(Enabled("save_settings"));
  // "Connect automatically" in the WiFi list, chosen by clicks.
  ASSERT_NE(OpenPopup("autoconnect"), nullptr);
  ClickElement(Dialog(), Dialog().FindById("autoconnect").Child(2));
  ASSERT_TRUE(PumpUntil([&] { return Dialog().FindById("autoconnect").GetValue().ToText() == "2"; }));

  service_state_ = kServiceStopped;
  service_.Stop();
  Notify([](ipc::ClientNotifyBinding& service) { return service.NotifyServiceStopping(); });
  EXPECT_TRUE(PumpUntil([&] { return !Enabled("save_settings") && Body("status") == "unreachable"; },
                        std::chrono::milliseconds(10000)));
  EXPECT_TRUE(PumpUntil([&] { return app_->Words().ServiceLinkState.load() == kServiceGone; },
                        std::chrono::milliseconds(10000)));

  // Back: its first notice makes the client bind at once.
  service_.Start();
  service_state_ = kServiceRunning;
  Notify([](ipc::ClientNotifyBinding& service) { return service.NotifyStateChanged(2); });
  EXPECT_TRUE(PumpUntil([&] { return Enabled("save_settings"); }, std::chrono::milliseconds(10000)));
  EXPECT_EQ(Body("status"), "disconnected");
  EXPECT_EQ(Body("pane"), "settings");
  EXPECT_EQ(Dialog().FindById("autoconnect").GetValue().ToText(), "2") << "the choice is still there";
  service_.TakeCalls();
  Click("save_settings");
  EXPECT_TRUE(ServiceGets(L"write Settings/AutoconnectMode=2")) << "OK stores it";
}

// An address change (here in a network namespace of the test's own) while
// the settings pane is open refreshes the banner but loads nothing again:
// the pane, the choice made in it and the window's height stay.
TEST_F(ClientGuiTest, AnAddressChangeKeepsTheSettingsPaneAndItsChoice) {
  std::string why_not;
  const auto space = NetworkNamespace::Create(why_not);
  if (!space) GTEST_SKIP() << why_not;
  const auto ip = [&](std::vector<std::string> arguments) {
    space->Run([&] {
      const std::filesystem::path program = std::filesystem::exists("/usr/sbin/ip") ? "/usr/sbin/ip" : "/sbin/ip";
      auto spawned = platform::os::Process::Spawn({.program = program, .arguments = std::move(arguments)});
      ASSERT_NE(spawned.process, nullptr);
      platform::os::WaitOne(spawned.process, std::chrono::seconds(10), platform::os::RealClock::Instance());
      EXPECT_EQ(spawned.process->ExitCode(), 0u);
    });
  };
  ip({"link", "set", "lo", "up"});
  adjust_parts_ = [&](ClientParts& parts) {
    // The client's watcher hears the namespace's addresses.
    parts.open_address_changes = [&](std::unique_ptr<platform::net::AddressChanges>& out) {
      std::error_code error;
      space->Run([&] { error = platform::net::AddressChanges::Open(out); });
      return error;
    };
  };
  StartClient();
  ASSERT_TRUE(ShownWith("disconnected"));
  const auto banner = Dialog().FindById("banner");
  // The main window took an address change when it refreshed its banner's
  // address (or loaded its page again, which drops this banner).
  const auto handled = [&] {
    banner.SetAttribute("src", "res:before");
    return [&] { return !banner.IsAttached() || banner.AttributeOr("src") != "res:before"; };
  };
  Click("settings_button");
  ASSERT_TRUE(PumpUntil([&] { return Visible("settings_pane"); }));
  ASSERT_NE(OpenPopup("autoconnect"), nullptr);
  ClickElement(Dialog(), Dialog().FindById("autoconnect").Child(0));
  ASSERT_TRUE(PumpUntil([&] { return Dialog().FindById("autoconnect").GetValue().ToText() == "0"; }));
  const int height = Dialog().GetWindow()->WindowRect().height;

  const auto changed = handled();
  ip({"addr", "add", "192.0.2.9/32", "dev", "lo"});
  ASSERT_TRUE(PumpUntil(changed, std::chrono::milliseconds(10000))) << "the window heard of the change";
  EXPECT_EQ(Body("pane"), "settings");
  EXPECT_TRUE(Visible("settings_pane"));
  EXPECT_EQ(Dialog().FindById("autoconnect").GetValue().ToText(), "0") << "the unsaved choice";
  EXPECT_EQ(Dialog().GetWindow()->WindowRect().height, height);

  // With the pane closed, the page is loaded again as before.
  Click("close_pane");
  ASSERT_TRUE(PumpUntil([&] { return !Visible("settings_pane"); }));
  Dialog().GetDocument().Body().SetAttribute("status", "marked");
  ip({"addr", "del", "192.0.2.9/32", "dev", "lo"});
  EXPECT_TRUE(PumpUntil([&] { return Body("status") != "marked"; }, std::chrono::milliseconds(10000)));
}

}  // namespace
}  // namespace Veilpath::testing
