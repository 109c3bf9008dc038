// The client's tray icon where only a system tray (trayer, XEmbed) serves
// and no StatusNotifierWatcher: the docked picture follows the service
// state and turns while connecting, a right click shows menu 139 with
// Connect and Disconnect as the service allows, and an item posts its
// command.
#include "client/app/tray_icon/tray_icon_controller.h"
#include "client/app/tray_icon/tray_menu.h"
#include "platform/os/virtual_clock.h"
#include "tests/fixtures/gui_input/gui_input.h"
#include "tests/fixtures/gui_input/system_tray.h"
#include "tests/fixtures/scoped_environment.h"

// gtest first: Xlib defines None as a macro.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Veilpath::testing;

constexpr std::uint32_t kXembedNotifyMessage = 0x83FC;

// The tray window as the client wires it: a right click opens the menu with
// the service's state, the animation timer turns the frames, items post
// their commands.
class XembedTrayWindow final : public platform::ui::MessageTarget {
 public:
  XembedTrayWindow() : handle_(platform::ui::RegisterTarget(*this)) {}
  ~XembedTrayWindow() override { platform::ui::UnregisterTarget(handle_); }

  std::intptr_t WindowProc(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) override {
    if (message == kXembedNotifyMessage && wparam == kTrayIconId && lparam == platform::tray::kRightButtonUp) {
      if (auto menu = LoadTrayMenu(1033)) {
        UpdateTrayMenu(*menu, TrayMenuFacts{0, true, 0, state});
        controller->ShowMenu(*menu);
      }
    } else if (message == platform::ui::message::kTimer && wparam == kAnimationTimer) {
      controller->OnAnimationTick();
    } else if (message == platform::tray::kCommandMessage) {
      commands.push_back(static_cast<std::uint32_t>(wparam));
    }
    return 0;
  }
  platform::ui::WindowHandle Handle() const { return handle_; }

  TrayIconController* controller = nullptr;
  std::int32_t state = 2;
  std::vector<std::uint32_t> commands;

 private:
  platform::ui::WindowHandle handle_;
};

// What the docked icon shows: its pixels strongly green (connected) or
// orange (connecting), and all of them to tell one frame from the next.
struct DockedPicture {
  int green = 0;
  int orange = 0;
  std::vector<guint8> pixels;
};

DockedPicture PictureAt(const GdkRectangle& box) {
  DockedPicture picture;
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), box.x, box.y, box.width, box.height);
  if (shot == nullptr) return picture;
  const int channels = gdk_pixbuf_get_n_channels(shot);
  const int stride = gdk_pixbuf_get_rowstride(shot);
  const guint8* data = gdk_pixbuf_get_pixels(shot);
  for (int y = 0; y < box.height; ++y) {
    for (int x = 0; x < box.width; ++x) {
      const guint8* pixel = data + static_cast<std::ptrdiff_t>(y) * stride + static_cast<std::ptrdiff_t>(x) * channels;
      const int r = pixel[0], g = pixel[1], b = pixel[2];
      if (g > r + 50 && g > b + 50) ++picture.green;
      if (r > g + 30 && g > b + 30) ++picture.orange;
      picture.pixels.insert(picture.pixels.end(), pixel, pixel + 3);
    }
  }
  g_object_unref(shot);
  return picture;
}

// The shown menu's entries: label (empty for a separator) and whether it
// can be chosen.
std::vector<std::pair<std::string, bool>> MenuEntries(GtkWidget* popup) {
  std::vector<std::pair<std::string, bool>> entries;
  GtkWidget* menu = gtk_bin_get_child(GTK_BIN(popup));
  if (menu == nullptr || !GTK_IS_MENU(menu)) return entries;
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* entry = children; entry != nullptr; entry = entry->next) {
    auto* item = static_cast<GtkWidget*>(entry->data);
    const char* label = GTK_IS_SEPARATOR_MENU_ITEM(item) ? nullptr : gtk_menu_item_get_label(GTK_MENU_ITEM(item));
    entries.emplace_back(label != nullptr ? label : "", gtk_widget_get_sensitive(item) != FALSE);
  }
  g_list_free(children);
  return entries;
}

void PressButton(unsigned button, const GdkRectangle& box) {
  Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  MovePointerTo(box.x + box.width / 2, box.y + box.height / 2);
  XTestFakeButtonEvent(display, button, True, CurrentTime);
  XTestFakeButtonEvent(display, button, False, CurrentTime);
  XSync(display, False);
}

TEST(TrayIconXembedGui, TheDockedIconFollowsTheStateAndItsMenuOpensWithTheServicesStates) {
  if (!OpenTestDisplay()) GTEST_SKIP() << "no X display with XTest: run under xvfb-run";
  if (!TestSystemTray::Installed()) GTEST_SKIP() << "trayer is not installed (scripts/setup-deps.sh)";
  // No session bus, so no StatusNotifierWatcher: the system tray takes the icon.
  ScopedEnvironmentVariable no_bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/veilpath-test-bus");
  TestSystemTray tray;
  ASSERT_TRUE(tray.Start());

  platform::os::VirtualClock clock{platform::os::VirtualClock::Mode::kManual};
  platform::ui::Timers timers{clock};
  XembedTrayWindow window;
  TrayIconController controller(window.Handle(), kXembedNotifyMessage, timers, LoadTrayIcons());
  window.controller = &controller;
  const auto menu = LoadTrayMenu(1033);
  ASSERT_TRUE(menu.has_value());
  ASSERT_TRUE(controller.AddTrayIcon(L"Veilpath", *menu));
  EXPECT_STREQ(controller.Kind(), "GtkStatusIcon");
  controller.Update(2);
  const GdkRectangle box = DockedIcon();
  ASSERT_GT(box.width, 8) << "the icon docks in the tray";

  // Disconnected: grey; connected: green; connecting: orange, turning.
  const auto shows = [&](auto&& holds) {
    DockedPicture picture;
    const bool held = PumpUntil([&] { return holds(picture = PictureAt(box)); });
    return std::make_pair(held, picture.pixels);
  };
  EXPECT_TRUE(shows([](const DockedPicture& p) { return p.green == 0 && p.orange == 0 && !p.pixels.empty(); }).first);
  controller.Update(3);
  EXPECT_TRUE(shows([](const DockedPicture& p) { return p.green > 20; }).first);
  EXPECT_EQ(controller.Tooltip(), L"Quorv Veilpath: Connected");
  controller.Update(4);
  const auto first_frame = shows([](const DockedPicture& p) { return p.orange > 20; });
  ASSERT_TRUE(first_frame.first);
  clock.Advance(kAnimationPeriod);
  timers.FireDue();
  EXPECT_TRUE(shows([&](const DockedPicture& p) { return p.orange > 20 && p.pixels != first_frame.second; }).first)
      << "the next frame is drawn";

  // The service connected: the menu offers Disconnect, not Connect.
  window.state = 3;
  PressButton(3, box);
  GtkWidget* popup = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (popup = ShownToplevel("GtkWindow")) != nullptr; }));
  Pump(std::chrono::milliseconds(200));
  const GdkRectangle menu_box = ScreenBox(popup);
  SaveScreenshot("tray_menu_client", menu_box.x - 200, 0, menu_box.width + 200, menu_box.y + menu_box.height + 10);
  const std::vector<std::pair<std::string, bool>> expected = {
      {"Open Quorv Veilpath", true}, {"", true},     {"_Connect", false},
      {"_Disconnect", true},         {"", true},     {"_Getting started", true},
      {"_About product", true},      {"_Exit", true}};
  EXPECT_EQ(MenuEntries(popup), expected);

  // "Open" is the first item.
  ClickAt(menu_box.x + 30, menu_box.y + 12);
  ASSERT_TRUE(PumpUntil([&] { return !window.commands.empty(); }));
  EXPECT_EQ(window.commands, std::vector<std::uint32_t>{kTrayOpen});
}

}  // namespace
