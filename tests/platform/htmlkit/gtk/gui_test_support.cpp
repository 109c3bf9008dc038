/*
 * Sets up and drives the window that the GUI tests share. SetUp makes the kit and the document,
 * Show puts the document into a view in a real window and waits until it can be used, and TearDown
 * takes it all down again. Pointer helpers turn an element's box in the view into screen
 * coordinates and then send real X input.
 */
#include "tests/platform/htmlkit/gtk/gui_test_support.h"

#include "tests/fixtures/gui_input/gui_input.h"

#include <string>

namespace platform::htmlkit::testing {

bool GuiTest::display_ = false;

void GuiTest::SetUpTestSuite() { display_ = Veilpath::testing::OpenTestDisplay(); }

// A skipped test has no kit, document or window, but TearDown still runs for it, so everything
// there must cope with null members.
void GuiTest::SetUp() {
  if (!display_) GTEST_SKIP() << "no X display with XTest: run under xvfb-run";
  kit = std::make_shared<Kit>(platform::os::RealClock::Instance());
  document = std::make_unique<Document>(kit, DocumentOrigin{});
}

void GuiTest::TearDown() {
  // The view goes first and the document last, because the view was built on a reference to the
  // document. The final pump lets GTK handle the events that destroying the window leaves behind.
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
  // A failed wait ends only Show, not the test that called it. The viewport width is checked as
  // well, since a viewable window may not have been laid out yet.
  ASSERT_TRUE(PumpUntil([this] {
    GdkWindow* gdk = gtk_widget_get_window(html->Canvas());
    return gdk != nullptr && gdk_window_is_viewable(gdk) && html->GetView().ViewportWidth() > 0;
  }));
  // The window is activated as a window manager would; the page takes the keyboard by itself.
  gdk_window_focus(gtk_widget_get_window(window), GDK_CURRENT_TIME);
  Pump(std::chrono::milliseconds(50));
}

bool GuiTest::PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  return Veilpath::testing::PumpUntil(done, bound);
}

void GuiTest::Pump(std::chrono::milliseconds time) { Veilpath::testing::Pump(time); }

std::pair<int, int> GuiTest::Origin() const {
  int x = 0;
  int y = 0;
  gdk_window_get_origin(gtk_widget_get_window(html->Canvas()), &x, &y);
  return {x, y};
}

Element GuiTest::ById(std::string_view id) const {
  // The search goes into frame documents too. When nothing matches, the result tests false, so
  // callers can poll for an element that is still loading.
  return document->Root().SelectFirstIntoFrames("#" + std::string(id));
}

void GuiTest::MoveToScreen(int x, int y) { Veilpath::testing::MovePointerTo(x, y); }

void GuiTest::MoveTo(const Element& element) {
  const auto box = html->GetView().Box(element);
  ASSERT_TRUE(box) << element.AttributeOr("id");
  const auto [x, y] = Origin();
  MoveToScreen(x + box->x + box->width / 2, y + box->y + box->height / 2);
}

void GuiTest::Click(const Element& element) {
  const auto box = html->GetView().Box(element);
  ASSERT_TRUE(box) << element.AttributeOr("id");
  // The box is relative to the canvas, so its screen origin is added. With an origin of 50 and a
  // box at 10 that is 90 wide, the click lands at x = 50 + 10 + 45 = 105.
  const auto [x, y] = Origin();
  Veilpath::testing::ClickAt(x + box->x + box->width / 2, y + box->y + box->height / 2);
}

void GuiTest::PressKey(std::string_view keysym, bool shift) { Veilpath::testing::PressKey(keysym, shift); }

void GuiTest::Type(std::string_view text) {
  // Each character is passed as a keysym name, which fits letters and digits; a space or a full
  // stop has a longer name, such as "period", and needs PressKey.
  for (const char c : text) PressKey(std::string(1, c));
}

}  // namespace platform::htmlkit::testing
