// How the windows look on the X display (xvfb-run): the kit's acceptance page
// and every dialog and frame page of these tests are captured from the screen
// and a few chosen pixels of each are checked. With VEILPATH_SCREENSHOTS
// naming a folder, each capture is also written there as a PNG file
// (scripts/screenshots.sh).
#include "client/ui_lib/dom_helpers.h"
#include "client/ui_lib/qv_htm_dialog.h"
#include "client/ui_lib/qv_htm_frame.h"
#include "platform/htmlkit/dom/document.h"
#include "platform/htmlkit/dom/kit.h"
#include "platform/htmlkit/gtk/html_view.h"
#include "tests/client/ui_lib/dialog_gui_fixture.h"
#include "tests/fixtures/htmlkit/main_window_page.h"
#include "tests/fixtures/htmlkit/pixels.h"
#include "tests/fixtures/htmlkit/window_capture.h"

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

using namespace Veilpath::testing;
using platform::htmlkit::Element;
using platform::htmlkit::HtmlView;
using platform::htmlkit::Rect;

// A button's label: dark on the button's face, in the middle of the button
// (inside the focus ring), whatever the alignment and colour around it.
void ExpectLabelCentred(const Capture& capture, const Rect& box, const std::string& what) {
  const std::uint32_t face = capture.Pixel(box.x + 4, box.y + 4);
  const auto ink = capture.Ink(Rect{box.x + 4, box.y + 4, box.width - 8, box.height - 8}, face, 240);
  ASSERT_TRUE(ink) << what << ": no dark label on the face " << std::hex << face;
  EXPECT_TRUE(Centred(*ink, box, 2.0, 2.5))
      << what << ": label at " << ink->x << "," << ink->y << " " << ink->width << "x" << ink->height << " in " << box.x
      << "," << box.y << " " << box.width << "x" << box.height;
}

// How much of the focus ring is drawn around a box: its dark blue line, two
// pixels outside the border box.
double RingShown(const Capture& capture, const Rect& box) {
  return ShareAround([&capture](int x, int y) { return capture.Pixel(x, y); }, box, 2, 0x1A5FB4, 60);
}

class WindowsLook : public DialogGuiFixture {
 protected:
  // Shown, and painted by the main loop.
  static bool Painted(QvHtm_Dialog& dialog) {
    const bool shown = Shown(dialog);
    Pump(std::chrono::milliseconds(100));
    return shown;
  }
  static Capture Snap(QvHtm_Dialog& dialog) {
    return Capture(dialog.GetWindow()->Widget(), dialog.GetView()->Canvas());
  }
  static Rect BoxOf(QvHtm_Dialog& dialog, std::string_view id) {
    const auto box = dialog.GetView()->GetView().Box(dialog.FindById(id));
    EXPECT_TRUE(box) << id;
    return box.value_or(Rect{});
  }
};

TEST_F(WindowsLook, TheKitsAcceptancePageHasCentredLabelsAndAFocusRing) {
  auto kit = std::make_shared<platform::htmlkit::Kit>(platform::os::RealClock::Instance());
  platform::htmlkit::Document document(kit, platform::htmlkit::DocumentOrigin{});
  document.LoadHtml(MainWindowPage());
  document.Body().SetAttribute("status", "disconnected");
  HtmlView view(document);
  const std::unique_ptr<GtkWidget, void (*)(GtkWidget*)> owned(gtk_window_new(GTK_WINDOW_TOPLEVEL), gtk_widget_destroy);
  GtkWidget* window = owned.get();
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 560);
  gtk_container_add(GTK_CONTAINER(window), view.Widget());
  gtk_widget_show_all(window);
  const auto by_id = [&](std::string_view id) { return document.Root().SelectFirst("#" + std::string(id)); };
  document.SetFocus(by_id("settings_button"), true);
  ASSERT_TRUE(PumpUntil([&] {
    GdkWindow* gdk = gtk_widget_get_window(view.Canvas());
    return gdk != nullptr && gdk_window_is_viewable(gdk) && view.GetView().ViewportWidth() > 0;
  }));
  Pump(std::chrono::milliseconds(100));
  const Capture capture(window, view.Canvas());
  capture.Save("kit_main_window");

  const Rect close = *view.GetView().Box(by_id("close"));
  EXPECT_EQ(close.width, 24);  // the style's width is the button's width
  EXPECT_EQ(close.height, 20);
  ExpectLabelCentred(capture, close, "close");
  ExpectLabelCentred(capture, *view.GetView().Box(by_id("start")), "start");
  EXPECT_GE(RingShown(capture, *view.GetView().Box(by_id("settings_button"))), 0.8);
}

// Every page of these tests in its window: captured, painted, and where it
// has a button, the button's label in the middle.
TEST_F(WindowsLook, EveryDialogAndFrameOfTheTests) {
  struct Case {
    const wchar_t* page;
    bool frame;
    std::uint32_t options;
    const char* name;
    const char* button;  // an element whose label is checked, or null
  };
  const Case cases[] = {
      {L"IDR_HTM_DIALOG_ABOUT", false, 0, "dialog_about", "ok"},
      {L"IDR_HTM_DIALOG_CAPTION", false, kDialogFrameless | kDialogResizable, "dialog_caption", "close"},
      {L"IDR_HTM_DIALOG_CHILD", false, kDialogFrameless, "dialog_child", nullptr},
      {L"IDR_HTM_DIALOG_CONTROLS", false, 0, "dialog_controls", "tall"},
      {L"IDR_HTM_DIALOG_KEYS", false, kDialogFrameless, "dialog_keys", "go"},
      {L"IDR_HTM_DIALOG_LOCALISED", false, 0, "dialog_localised", nullptr},
      {L"IDR_HTM_DIALOG_SIZED", false, kDialogFrameless, "dialog_sized", nullptr},
      {L"IDR_HTM_FRAME", true, 0, "frame", "ok_button"},
      {L"IDR_HTM_FRAME_SIZED", true, kDialogFrameless | kDialogResizable, "frame_sized", "close"},
  };
  FakeConfigFactory factory;
  app->factory = &factory;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    std::unique_ptr<QvHtm_Dialog> dialog = test.frame ? std::make_unique<QvHtm_Frame>(test.options, nullptr)
                                                      : std::make_unique<QvHtm_Dialog>(test.options, nullptr);
    ASSERT_TRUE(dialog->CreateModeless(test.page, test.options));
    ASSERT_TRUE(Painted(*dialog));
    if (test.frame) {
      QvHtm_Command load(L"load_page:page_a");
      dialog->OnQvCommand(load);
      PumpUntil([&] {
        const auto* contents = dialog->FindById("contents").FrameDocument();
        return contents != nullptr && contents->Root().SelectFirst("#a_check");
      });
      Pump(std::chrono::milliseconds(100));
    }
    const auto capture = Snap(*dialog);
    capture.Save(test.name);
    EXPECT_EQ(capture.Width(), dialog->GetWindow()->ClientRect().width);
    EXPECT_GT(capture.Share(0xFFFFFF), 0.25);  // the page is drawn
    if (test.button != nullptr) ExpectLabelCentred(capture, BoxOf(*dialog, test.button), test.button);
  }
}

TEST_F(WindowsLook, ButtonLabelsTakeNeitherTheAlignmentNorTheColourAroundThem) {
  QvHtm_Dialog dialog(0, nullptr);
  ASSERT_TRUE(dialog.CreateModeless(L"IDR_HTM_DIALOG_CONTROLS", 0));
  ASSERT_TRUE(Painted(dialog));
  const auto capture = Snap(dialog);
  for (const char* id : {"tall", "small"}) ExpectLabelCentred(capture, BoxOf(dialog, id), id);
  EXPECT_EQ(BoxOf(dialog, "small").width, 24);
}

// Each kind of control of the page, focused in turn: the ring shows around it
// (on the dark bar too), written as "dialog_controls_focus_<id>".
TEST_F(WindowsLook, EachFocusedControlShowsTheRing) {
  QvHtm_Dialog dialog(0, nullptr);
  ASSERT_TRUE(dialog.CreateModeless(L"IDR_HTM_DIALOG_CONTROLS", 0));
  ASSERT_TRUE(Painted(dialog));
  EXPECT_LT(RingShown(Snap(dialog), BoxOf(dialog, "focused")), 0.1);
  for (const char* id : {"tall", "small", "radio", "labelled", "check", "focused"}) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(dialog.GetDocument().SetFocus(dialog.FindById(id), true));
    Pump(std::chrono::milliseconds(100));
    const auto capture = Snap(dialog);
    capture.Save(std::string("dialog_controls_focus_") + id);
    EXPECT_GE(RingShown(capture, BoxOf(dialog, id)), 0.8);
  }
}

TEST_F(WindowsLook, NoStrokeOfARadioLeavesItsBox) {
  QvHtm_Dialog dialog(0, nullptr);
  ASSERT_TRUE(dialog.CreateModeless(L"IDR_HTM_DIALOG_CONTROLS", 0));
  ASSERT_TRUE(Painted(dialog));
  const auto capture = Snap(dialog);
  const Rect line = BoxOf(dialog, "line");
  const Rect radio = BoxOf(dialog, "radio");
  const Rect labelled = BoxOf(dialog, "labelled");
  // The bare radio's box and the mark at the left of the labelled one, with
  // a pixel of antialiasing around each.
  const Rect marks[] = {{radio.x - 1, radio.y - 1, radio.width + 2, radio.height + 2},
                        {labelled.x - 1, labelled.y - 1, 21, labelled.height + 2}};
  int grey_inside = 0;
  for (int y = line.y; y < line.Bottom(); ++y) {
    for (int x = line.x; x < line.Right(); ++x) {
      if (!Grey(capture.Pixel(x, y))) continue;
      const bool in_mark = marks[0].Contains({x, y}) || marks[1].Contains({x, y});
      ASSERT_TRUE(in_mark) << "a stroke at " << x << "," << y << ": " << std::hex << capture.Pixel(x, y);
      ++grey_inside;
    }
  }
  EXPECT_GT(grey_inside, 10);  // the radio's own outline
}

TEST_F(WindowsLook, ADialogOpensAtItsInitialSizeAndKeepsItsContentAsAMinimum) {
  QvHtm_Frame frame(kDialogFrameless | kDialogResizable, nullptr);
  ASSERT_TRUE(frame.CreateModeless(L"IDR_HTM_FRAME_SIZED", kDialogFrameless | kDialogResizable));
  ASSERT_TRUE(Painted(frame));
  EXPECT_EQ(frame.GetWindow()->WindowRect().width, 520);
  EXPECT_EQ(frame.GetWindow()->WindowRect().height, 560);
  // The user cannot make it smaller than its content.
  const int min_width = frame.GetView()->MinWidth();
  const int min_height = frame.GetView()->MinHeight(min_width);
  gtk_window_resize(GTK_WINDOW(frame.GetWindow()->Widget()), 50, 50);
  Pump(std::chrono::milliseconds(200));
  GdkWindow* gdk = gtk_widget_get_window(frame.GetWindow()->Widget());
  EXPECT_GE(gdk_window_get_width(gdk), min_width);
  EXPECT_GE(gdk_window_get_height(gdk), min_height);
  EXPECT_GT(min_width, 50);
}

// The push chart's window covers its element exactly and paints it white
// over the page's own background.
TEST_F(WindowsLook, APushChartSitsOverItsElement) {
  QvHtm_Dialog dialog(kDialogFrameless, nullptr);
  ASSERT_TRUE(dialog.CreateModeless(L"IDR_HTM_DIALOG_CHART", kDialogFrameless));
  ASSERT_TRUE(Painted(dialog));
  const Element element = dialog.FindById("chart");
  ASSERT_TRUE(PumpUntil([&] { return GetChildWindow(element) != 0; }));
  GtkWidget* chart = dialog.GetView()->ChildOf(element);
  ASSERT_NE(chart, nullptr);
  EXPECT_TRUE(GTK_IS_DRAWING_AREA(chart));
  Pump(std::chrono::milliseconds(100));

  const Rect box = BoxOf(dialog, "chart");
  EXPECT_EQ(box.width, 200);
  EXPECT_EQ(box.height, 80);
  int x = -1;
  int y = -1;
  ASSERT_TRUE(gtk_widget_translate_coordinates(chart, dialog.GetView()->Canvas(), 0, 0, &x, &y));
  EXPECT_EQ(x, box.x);
  EXPECT_EQ(y, box.y);
  EXPECT_EQ(gtk_widget_get_allocated_width(chart), box.width);
  EXPECT_EQ(gtk_widget_get_allocated_height(chart), box.height);

  const Capture capture = Snap(dialog);
  capture.Save("dialog_push_chart");
  for (const auto& [px, py] : {std::pair{box.x, box.y}, std::pair{box.x + box.width / 2, box.y + box.height / 2},
                               std::pair{box.Right() - 1, box.Bottom() - 1}}) {
    EXPECT_EQ(capture.Pixel(px, py), 0xFFFFFFu) << px << "," << py;
  }
  for (const auto& [px, py] :
       {std::pair{box.x - 1, box.y}, std::pair{box.Right(), box.Bottom() - 1}, std::pair{box.x, box.Bottom()}}) {
    EXPECT_EQ(capture.Pixel(px, py), 0x204060u) << px << "," << py;
  }
}

}  // namespace
