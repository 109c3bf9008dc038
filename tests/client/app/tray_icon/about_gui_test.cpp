// The about dialog of the tray menu on the display: its page lays out in a
// frameless window and its OK ends it.
#include "client/app/tray_icon/tray_menu.h"
#include "client/browser/resource_module.h"
#include "client/ui_lib/qv_htm_dialog.h"
#include "platform/htmlkit/gtk/html_view.h"
#include "tests/fixtures/gui_input/gui_input.h"

#include <gtest/gtest.h>

#include <gtk/gtk.h>

namespace {

using namespace Veilpath::testing;

// Must be created before the dialog, since its constructor sets up the HTML engine that the page
// needs.
class AboutApp final : public QvApp {
 public:
  AboutApp() : QvApp(QvAppOptions{nullptr, false, {}}) { InitHtmlEngine(); }
};

TEST(AboutDialogGui, ThePageShowsAndOkEndsTheDialog) {
  if (!OpenTestDisplay()) GTEST_SKIP() << "no X display with XTest: run under xvfb-run";
  // Checked first so that a missing page fails here by name and not later as a failed dialog.
  ASSERT_NE(kzr::common_ui::ProgramModule().Find(L"IDR_HTM_DIALOG_ABOUT", kzr::common_ui::kRtHtml), nullptr);
  AboutApp app;
  QvHtm_Dialog dialog(kAboutDialogOptions, nullptr);
  dialog.destroy_when_closed = true;
  ASSERT_TRUE(dialog.CreateModeless(L"IDR_HTM_DIALOG_ABOUT", kAboutDialogOptions));
  // Both conditions matter: a window can be viewable before its page has a layout, and the boxes
  // measured below need one.
  ASSERT_TRUE(PumpUntil([&] {
    GdkWindow* window = gtk_widget_get_window(dialog.GetWindow()->Widget());
    return window != nullptr && gdk_window_is_viewable(window) && dialog.GetView()->GetView().ViewportWidth() > 0;
  }));
  Pump(std::chrono::milliseconds(150));
  const auto rect = dialog.GetWindow()->WindowRect();
  EXPECT_GT(rect.width, 300);
  EXPECT_EQ(dialog.FindById("product").Text(), "Quorv Veilpath");
  SaveScreenshot("dialog_about", rect.x, rect.y, rect.width, rect.height);
  const auto ok = dialog.GetView()->GetView().Box(dialog.FindById("ok"));
  ASSERT_TRUE(ok.has_value());
  // The box is relative to the view, the click to the screen. With the window at x 100 and a
  // button at 200 that is 80 wide, the click lands at 340.
  ClickAt(rect.x + ok->x + ok->width / 2, rect.y + ok->y + ok->height / 2);
  EXPECT_TRUE(PumpUntil([&] { return !dialog.GetWindow()->IsAlive(); }));
}

}  // namespace
