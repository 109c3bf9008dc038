#pragma once

#include "client/ui_lib/qv_htm_dialog.h"
#include "platform/htmlkit/gtk/html_view.h"
#include "tests/client/ui_lib/ui_lib_fixture.h"
#include "tests/fixtures/gui_input/gui_input.h"

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <memory>
#include <utility>

namespace Veilpath::testing {

// Dialogs on the X display (xvfb-run) with the test application; without a
// display with XTest the tests skip.
class DialogGuiFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { display_ = OpenTestDisplay(); }
  void SetUp() override {
    if (!display_) GTEST_SKIP() << "no X display with XTest: run under xvfb-run";
    app = std::make_unique<TestApp>(platform::os::RealClock::Instance());
  }
  void TearDown() override {
    if (display_) Pump(std::chrono::milliseconds(20));
  }

  // The dialog's window is on the screen and its page laid out.
  static bool Shown(QvHtm_Dialog& dialog) {
    return PumpUntil([&] {
      GtkWidget* widget = dialog.GetWindow() != nullptr ? dialog.GetWindow()->Widget() : nullptr;
      GdkWindow* gdk = widget != nullptr ? gtk_widget_get_window(widget) : nullptr;
      return gdk != nullptr && gdk_window_is_viewable(gdk) && dialog.GetView()->GetView().ViewportWidth() > 0;
    });
  }

  // The middle of an element on the screen.
  static std::pair<int, int> ScreenPoint(QvHtm_Dialog& dialog, const platform::htmlkit::Element& element) {
    const auto box = dialog.GetView()->GetView().Box(element);
    int x = 0;
    int y = 0;
    gdk_window_get_origin(gtk_widget_get_window(dialog.GetView()->Canvas()), &x, &y);
    return {x + box->x + box->width / 2, y + box->y + box->height / 2};
  }
  // A user's click there, through the X server.
  static void Click(QvHtm_Dialog& dialog, const platform::htmlkit::Element& element) {
    const auto [x, y] = ScreenPoint(dialog, element);
    ClickAt(x, y);
  }

  static inline bool display_ = false;
  std::unique_ptr<TestApp> app;
};

}  // namespace Veilpath::testing
