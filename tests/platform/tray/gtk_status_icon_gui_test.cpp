// The XEmbed tray icon in a real system tray (trayer) under xvfb-run: none
// without a tray; docked in one, a left click (XTest) reports the click, a
// right click asks for the menu, which opens at the icon and posts its item.
#include "platform/tray/tray_icon.h"
#include "tests/fixtures/gui_input/gui_input.h"
#include "tests/fixtures/gui_input/system_tray.h"

// gtest first: Xlib defines None as a macro.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <functional>
#include <vector>

namespace {

using namespace Veilpath::testing;
using namespace platform::tray;

// Any number works here as long as it differs from kCommandMessage, because the last step tells a
// menu choice from a click by the message alone.
constexpr std::uint32_t kTrayNotify = 0x83FC;

struct StatusIconPosted {
  std::uint32_t message;
  std::uintptr_t wparam;
  std::intptr_t lparam;
  bool operator==(const StatusIconPosted&) const = default;
};

// Registers itself when built and unregisters when destroyed, so its handle is good for the
// object's whole life. Each message is recorded before on_message runs, so a handler that opens
// the menu finds its own click already in posted.
class StatusIconWindow final : public platform::ui::MessageTarget {
 public:
  StatusIconWindow() : handle_(platform::ui::RegisterTarget(*this)) {}
  ~StatusIconWindow() override { platform::ui::UnregisterTarget(handle_); }
  std::intptr_t WindowProc(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) override {
    posted.push_back({message, wparam, lparam});
    if (on_message) on_message(message, lparam);
    return 0;
  }
  platform::ui::WindowHandle Handle() const { return handle_; }
  std::vector<StatusIconPosted> posted;
  std::function<void(std::uint32_t, std::intptr_t)> on_message;

 private:
  platform::ui::WindowHandle handle_;
};

// XTest button events carry no position: they land wherever the pointer is, so the pointer moves
// first. XSync returns once the server has handled both the press and the release.
void Press(int button, int x, int y) {
  Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  MovePointerTo(x, y);
  XTestFakeButtonEvent(display, static_cast<unsigned>(button), True, CurrentTime);
  XTestFakeButtonEvent(display, static_cast<unsigned>(button), False, CurrentTime);
  XSync(display, False);
}

// The display is opened once for the suite, and each test is skipped without it or without trayer.
// tray_ is built but not started, so a test can look at the state without a tray first.
class GtkStatusIconGui : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { display_ = OpenTestDisplay(); }
  void SetUp() override {
    if (!display_) GTEST_SKIP() << "no X display with XTest: run under xvfb-run";
    if (!TestSystemTray::Installed()) GTEST_SKIP() << "trayer is not installed (scripts/setup-deps.sh)";
  }
  static inline bool display_ = false;
  TestSystemTray tray_;
  StatusIconWindow window;
};

TEST_F(GtkStatusIconGui, ClicksReachTheProgramAndTheMenuOpensAtTheIcon) {
  const TrayTarget target{"VeilpathTrayIcon", window.Handle(), kTrayNotify, 139};
  const IconImage icon{16, 16, std::vector<std::uint8_t>(16 * 16 * 4, 0xC0)};
  const Menu menu{{{135, "Open", true, false}, {0, "", true, true}, {138, "E_xit", true, false}}};
  // Must come before tray_.Start(): this call expects null because no tray can take the icon.
  EXPECT_EQ(AddGtkStatusIcon(target, icon, "Quorv Veilpath: Disconnected", menu), nullptr) << "no tray yet";

  ASSERT_TRUE(tray_.Start());
  auto tray_icon = AddGtkStatusIcon(target, icon, "Quorv Veilpath: Disconnected", menu);
  ASSERT_NE(tray_icon, nullptr);
  EXPECT_STREQ(tray_icon->Kind(), "GtkStatusIcon");
  GtkWidget* docked = nullptr;
  // Docking takes several exchanges between processes, so the loop runs for up to five seconds.
  // The predicate also stores the widget it found in docked.
  ASSERT_TRUE(
      PumpUntil([&] { return (docked = ShownToplevel("GtkTrayIcon")) != nullptr; }, std::chrono::milliseconds(5000)));
  const GdkRectangle box = ScreenBox(docked);
  ASSERT_GT(box.width, 0);

  Press(1, box.x + box.width / 2, box.y + box.height / 2);
  ASSERT_TRUE(PumpUntil([&] { return !window.posted.empty(); }));
  EXPECT_EQ(window.posted.back(), (StatusIconPosted{kTrayNotify, 139, kLeftButtonUp}));

  // The program answers the right click by showing its menu.
  window.on_message = [&](std::uint32_t message, std::intptr_t lparam) {
    if (message == kTrayNotify && lparam == kRightButtonUp) tray_icon->PopupMenu(menu);
  };
  Press(3, box.x + box.width / 2, box.y + box.height / 2);
  GtkWidget* shown = nullptr;
  // The menu pops up in a toplevel of its own type name, which keeps it apart from the docked
  // GtkTrayIcon.
  ASSERT_TRUE(PumpUntil([&] { return (shown = ShownToplevel("GtkWindow")) != nullptr; }));
  Pump(std::chrono::milliseconds(200));
  SaveScreenshot("tray_menu", 0, 0, 1280, 256);
  EXPECT_EQ(window.posted.back(), (StatusIconPosted{kTrayNotify, 139, kRightButtonUp}));
  const GdkRectangle menu_box = ScreenBox(shown);
  // Compares right edges only: with an icon ending at x = 1280, a menu ending anywhere from 1081
  // to 1479 passes.
  EXPECT_LT(std::abs(menu_box.x + menu_box.width - (box.x + box.width)), 200) << "the menu opens at the icon";

  // The first item is "Open".
  ClickAt(menu_box.x + 20, menu_box.y + 12);
  // The right click stays the last message until the command arrives, so back() has something to
  // read on every round.
  ASSERT_TRUE(PumpUntil([&] { return window.posted.back().message == kCommandMessage; }));
  EXPECT_EQ(window.posted.back(), (StatusIconPosted{kCommandMessage, 135, 0}));
}

}  // namespace
