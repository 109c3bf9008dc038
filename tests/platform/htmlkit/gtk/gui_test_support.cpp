#include "tests/platform/htmlkit/gtk/gui_test_support.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

#include <string>
#include <thread>

namespace platform::htmlkit::testing {

bool GuiTest::display_ = false;

namespace {

Display* XDisplay() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

void Flush() { XSync(XDisplay(), False); }

}  // namespace

void GuiTest::SetUpTestSuite() {
  g_setenv("GDK_BACKEND", "x11", TRUE);
  g_setenv("GTK_THEME", "Adwaita", TRUE);
  display_ = gtk_init_check(nullptr, nullptr) != 0;
}

void GuiTest::SetUp() {
  if (!display_) GTEST_SKIP() << "no X display: run under xvfb-run";
  int opcode = 0, event = 0, error = 0, major = 0, minor = 0;
  if (!XQueryExtension(XDisplay(), "XTEST", &opcode, &event, &error) ||
      !XTestQueryExtension(XDisplay(), &event, &error, &major, &minor)) {
    GTEST_SKIP() << "the X server has no XTest extension";
  }
  kit = std::make_shared<Kit>(platform::os::RealClock::Instance());
  document = std::make_unique<Document>(kit, DocumentOrigin{});
}

void GuiTest::TearDown() {
  html.reset();
  if (window != nullptr) gtk_widget_destroy(window);
  window = nullptr;
  document.reset();
  if (display_) Pump(std::chrono::milliseconds(20));
}

void GuiTest::Show(std::string_view html_text, int width, int height) {
  document->LoadHtml(html_text);
  html = std::make_unique<HtmlView>(*document);
  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  gtk_window_move(GTK_WINDOW(window), 50, 50);
  gtk_container_add(GTK_CONTAINER(window), html->Widget());
  gtk_widget_show_all(window);
  ASSERT_TRUE(PumpUntil([this] {
    GdkWindow* gdk = gtk_widget_get_window(html->Canvas());
    return gdk != nullptr && gdk_window_is_viewable(gdk) && html->GetView().ViewportWidth() > 0;
  }));
  gdk_window_focus(gtk_widget_get_window(window), GDK_CURRENT_TIME);
  gtk_widget_grab_focus(html->Canvas());
  Pump(std::chrono::milliseconds(50));
}

bool GuiTest::PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    Flush();
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void GuiTest::Pump(std::chrono::milliseconds time) {
  const auto deadline = std::chrono::steady_clock::now() + time;
  PumpUntil([deadline] { return std::chrono::steady_clock::now() > deadline; }, time + std::chrono::milliseconds(100));
}

std::pair<int, int> GuiTest::Origin() const {
  int x = 0;
  int y = 0;
  gdk_window_get_origin(gtk_widget_get_window(html->Canvas()), &x, &y);
  return {x, y};
}

Element GuiTest::ById(std::string_view id) const {
  return document->Root().SelectFirstIntoFrames("#" + std::string(id));
}

void GuiTest::MoveToScreen(int x, int y) {
  XTestFakeMotionEvent(XDisplay(), -1, x, y, CurrentTime);
  Flush();
  Pump(std::chrono::milliseconds(30));
}

void GuiTest::MoveTo(const Element& element) {
  const auto box = html->GetView().Box(element);
  ASSERT_TRUE(box) << element.AttributeOr("id");
  const auto [x, y] = Origin();
  MoveToScreen(x + box->x + box->width / 2, y + box->y + box->height / 2);
}

void GuiTest::Click(const Element& element) {
  MoveTo(element);
  XTestFakeButtonEvent(XDisplay(), 1, True, CurrentTime);
  XTestFakeButtonEvent(XDisplay(), 1, False, CurrentTime);
  Flush();
  Pump(std::chrono::milliseconds(50));
}

void GuiTest::PressKey(std::string_view keysym, bool shift) {
  Display* display = XDisplay();
  const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(std::string(keysym).c_str()));
  const KeyCode shift_code = XKeysymToKeycode(display, XStringToKeysym("Shift_L"));
  if (shift) XTestFakeKeyEvent(display, shift_code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  if (shift) XTestFakeKeyEvent(display, shift_code, False, CurrentTime);
  Flush();
  Pump(std::chrono::milliseconds(40));
}

void GuiTest::Type(std::string_view text) {
  for (const char c : text) PressKey(std::string(1, c));
}

}  // namespace platform::htmlkit::testing
