// The whole client's tray where only a system tray (trayer, XEmbed) serves:
// the icon docks and follows the service's state, its menu opens with the
// service's states and its items act, and a service's toaster event slides
// a toaster in.
#include "client/app/shared/client_messages.h"
#include "client/ui_lib/qv_htm_popup.h"
#include "tests/client/app/gui/gui_app_fixture.h"
#include "tests/fixtures/gui_input/system_tray.h"
#include "tests/fixtures/private_bus.h"
#include "tests/fixtures/scoped_environment.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace Veilpath::testing {
namespace {

void RightClick(const GdkRectangle& box) {
  Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  MovePointerTo(box.x + box.width / 2, box.y + box.height / 2);
  XTestFakeButtonEvent(display, 3, True, CurrentTime);
  XTestFakeButtonEvent(display, 3, False, CurrentTime);
  XSync(display, False);
}

// The shown menu of this process; null for none.
GtkWidget* ShownMenu() {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* entry = toplevels; entry != nullptr; entry = entry->next) {
    auto* window = static_cast<GtkWidget*>(entry->data);
    GtkWidget* child = GTK_IS_BIN(window) ? gtk_bin_get_child(GTK_BIN(window)) : nullptr;
    if (child != nullptr && GTK_IS_MENU(child) && gtk_widget_get_visible(window)) found = child;
  }
  g_list_free(toplevels);
  return found;
}

// The menu's items: label and whether it can be chosen (separators left out).
std::vector<std::pair<std::string, bool>> TrayMenuItems(GtkWidget* menu) {
  std::vector<std::pair<std::string, bool>> items;
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* entry = children; entry != nullptr; entry = entry->next) {
    auto* item = static_cast<GtkWidget*>(entry->data);
    if (GTK_IS_SEPARATOR_MENU_ITEM(item)) continue;
    items.emplace_back(gtk_menu_item_get_label(GTK_MENU_ITEM(item)), gtk_widget_get_sensitive(item) != FALSE);
  }
  g_list_free(children);
  return items;
}

// A user's click on the menu's item of that label.
void ClickMenuItem(GtkWidget* menu, const std::string& label) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  GtkWidget* item = nullptr;
  for (GList* entry = children; entry != nullptr; entry = entry->next) {
    auto* candidate = static_cast<GtkWidget*>(entry->data);
    if (GTK_IS_MENU_ITEM(candidate) && !GTK_IS_SEPARATOR_MENU_ITEM(candidate) &&
        label == gtk_menu_item_get_label(GTK_MENU_ITEM(candidate))) {
      item = candidate;
    }
  }
  g_list_free(children);
  ASSERT_NE(item, nullptr) << label;
  // An item draws into its menu's window, at its allocation there.
  GtkAllocation allocation{};
  gtk_widget_get_allocation(item, &allocation);
  int x = 0;
  int y = 0;
  gdk_window_get_origin(gtk_widget_get_window(item), &x, &y);
  ClickAt(x + allocation.x + allocation.width / 2, y + allocation.y + allocation.height / 2);
}

// About and Getting started (the tutorial) chosen twice from the menu, the
// second time inside the first one's modal run: one window, and closing it
// ends the run (a second run nested in the first held the first one open).
TEST_F(ClientGuiTest, AboutAndTheTutorialOpenOnceAndASecondRequestBringsTheOpenOneBack) {
  if (!TestSystemTray::Installed()) GTEST_SKIP() << "trayer is not installed (scripts/setup-deps.sh)";
  ScopedEnvironmentVariable no_bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/veilpath-test-bus");
  ScopedEnvironmentVariable state_home("XDG_STATE_HOME", (folder_.path() / "state").string());
  TestSystemTray tray;
  ASSERT_TRUE(tray.Start());
  StartClient({L"/nogui"});
  const GdkRectangle icon = DockedIcon();
  ASSERT_GT(icon.width, 8);
  for (const char* item : {"_About product", "_Getting started"}) {
    SCOPED_TRACE(item);
    const auto choose = [&] {
      RightClick(icon);
      GtkWidget* menu = nullptr;
      ASSERT_TRUE(PumpUntil([&] { return (menu = ShownMenu()) != nullptr; }));
      ClickMenuItem(menu, item);
    };
    ASSERT_TRUE(ShownWindows().empty());
    std::size_t during = 0;
    const InModalRun second_request(
        [&] {
          choose();
          Pump(std::chrono::milliseconds(300));
          during = ShownWindows().size();
          CloseShownWindows();
        },
        [] { return ShownWindows().size() == 1; });
    const SafetyClose safety(20000);
    choose();
    EXPECT_TRUE(PumpUntil([&] { return second_request.ran && ShownWindows().empty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(during, 1u) << "one window, whatever the number of requests";
    EXPECT_FALSE(safety.fired) << "a second run held the first one open";
  }
}

TEST_F(ClientGuiTest, TheTrayIconFollowsTheServiceItsMenuActsAndToastersSlideIn) {
  if (!TestSystemTray::Installed()) GTEST_SKIP() << "trayer is not installed (scripts/setup-deps.sh)";
  // No session bus, so no StatusNotifierWatcher: the system tray takes the icon.
  ScopedEnvironmentVariable no_bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/veilpath-test-bus");
  TestSystemTray tray;
  ASSERT_TRUE(tray.Start());
  StartClient();
  ASSERT_TRUE(ShownWith("disconnected"));
  const TrayIconController* icon = app_->Tray().Icon();
  ASSERT_NE(icon, nullptr) << "the icon is in the system tray";
  EXPECT_STREQ(icon->Kind(), "GtkStatusIcon");

  // The service connects: its notification reaches the tray.
  service_.SetState(3);
  platform::ui::PostMessage(app_->Tray().Handle(), WM_KW_STATE_CHANGED, 0, 3);
  ASSERT_TRUE(PumpUntil([&] { return icon->Tooltip() == L"Quorv Veilpath: Connected"; }));
  EXPECT_FALSE(icon->Animating());

  const GdkRectangle box = DockedIcon();
  ASSERT_GT(box.width, 8);
  RightClick(box);
  GtkWidget* popup = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (popup = ShownMenu()) != nullptr; }));
  const std::vector<std::pair<std::string, bool>> connected = {
      {"Open Quorv Veilpath", true}, {"_Connect", false},      {"_Disconnect", true},
      {"_Getting started", true},    {"_About product", true}, {"_Exit", true}};
  EXPECT_EQ(TrayMenuItems(popup), connected);
  PressKey("Escape");

  // A toaster event of the service: the disconnected toaster slides in.
  platform::ui::PostMessage(app_->Tray().Handle(), WM_KW_TOASTER_EVENT, 0, 3);
  QvToasterManager* manager = app_->GetToasterManager();
  ASSERT_NE(manager, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return manager->Popups().size() == 1 && manager->Popups()[0]->State() == kPopupShown; },
                        std::chrono::seconds(5)));
  const auto toaster = manager->Popups()[0]->WindowRect();
  SaveScreenshot("client_toaster_disconnected", toaster.x - 10, toaster.y - 10, toaster.width + 20,
                 toaster.height + 20);
  EXPECT_EQ(manager->Popups()[0]->CurrentMessage()->type, 8);
  EXPECT_NE(manager->Popups()[0]->FindById("content").Text().find("Disconnected"), std::string::npos);
}

// Neither a panel (a StatusNotifierWatcher on the session bus) nor a system
// tray when the client starts; the system tray (trayer) starts 5 s later and
// gets the icon, which acts there. What the client printed at the start said so.
TEST_F(ClientGuiTest, ASystemTrayStartedAfterTheClientGetsTheIcon) {
  if (!TestSystemTray::Installed()) GTEST_SKIP() << "trayer is not installed (scripts/setup-deps.sh)";
  PrivateBus bus;
  if (!bus.missing().empty()) GTEST_SKIP() << bus.missing();
  const ScopedEnvironmentVariable session("DBUS_SESSION_BUS_ADDRESS", bus.address());
  std::vector<std::wstring> said;
  adjust_parts_ = [&](ClientParts& parts) { parts.report = [&](const std::wstring& line) { said.push_back(line); }; };
  StartClient({L"/nogui"});
  const TrayIconController* icon = app_->Tray().Icon();
  ASSERT_NE(icon, nullptr) << "the icon waits for a notification area";
  EXPECT_TRUE(icon->Waiting());
  EXPECT_NE(std::find(said.begin(), said.end(),
                      L"no notification area yet: the tray icon shows in the first that starts "
                      L"(a panel's StatusNotifierWatcher or a system tray)"),
            said.end());

  Pump(std::chrono::seconds(5));
  TestSystemTray tray;
  ASSERT_TRUE(tray.Start());
  const GdkRectangle docked = DockedIcon();
  EXPECT_GT(docked.width, 8) << "the icon docked in the tray that came later";
  EXPECT_TRUE(PumpUntil([&] { return !icon->Waiting(); }));
  EXPECT_STREQ(icon->Kind(), "GtkStatusIcon");
  ASSERT_GT(docked.width, 8);
  ClickAt(docked.x + docked.width / 2, docked.y + docked.height / 2);
  EXPECT_TRUE(PumpUntil([&] { return app_->Words().MainWindowHandle.load() != 0; })) << "a click opens the window";
}

}  // namespace
}  // namespace Veilpath::testing
