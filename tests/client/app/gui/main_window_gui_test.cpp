// The main window of the whole client on the X display: how it looks in the
// service's states (captured, chosen pixels checked, and written as PNG files
// with VEILPATH_SCREENSHOTS), and what the user's clicks do.
#include "client/app/shared/client_messages.h"
#include "client/app/tray_icon/tray_menu.h"
#include "platform/os/utf8.h"
#include "tests/client/app/gui/gui_app_fixture.h"
#include "tests/fixtures/loopback_server.h"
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
  app_->ExitInstance();
  app_.reset();
}

TEST_F(ClientGuiTest, ConnectAndChooseALocationByClicking) {
  StartClient();
  ASSERT_TRUE(ShownWith("disconnected"));
  service_.TakeCalls();
  Click("start");
  EXPECT_TRUE(PumpUntil([&] {
    const auto calls = service_.TakeCalls();
    return std::find(calls.begin(), calls.end(), L"connect 0") != calls.end();
  })) << "the optimal location, none being preferred";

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

  Click("anchor");
  ASSERT_TRUE(PumpUntil([&] { return Dialog().GetView()->PopupWindows().size() == 1; }));
  Pump(std::chrono::milliseconds(150));
  GtkWidget* menu = Dialog().GetView()->PopupWindows()[0];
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
  EXPECT_TRUE(PumpUntil([&] {
    const auto calls = service_.TakeCalls();
    return std::find(calls.begin(), calls.end(), L"connect 9") != calls.end();
  })) << "Alt+C is Connect, to the location chosen";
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

}  // namespace
}  // namespace Veilpath::testing
