// Real toasters on the X display (xvfb-run): the program's pages and pool,
// GTK windows where the model places them; full-screen windows of another X
// connection; the user's idle time under XTest input.
#include "client/app/toasters/toaster_decisions.h"
#include "client/browser/resource_module.h"
#include "client/ui_lib/full_screen_window.h"
#include "client/ui_lib/popup_desktop.h"
#include "client/ui_lib/qv_htm_file.h"
#include "client/ui_lib/qv_htm_popup_with_child_frame.h"
#include "platform/htmlkit/gtk/html_view.h"
#include "platform/ui/idle_time.h"
#include "tests/client/app/toasters/toaster_fakes.h"
#include "tests/fixtures/gui_input/gui_input.h"

// gtest before Xlib, which defines None as a macro.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <functional>
#include <thread>

namespace {

using namespace Veilpath::testing;
using platform::ui::Rect;
using std::chrono::milliseconds;

// The manager pointer stays null until the fixture fills it in, because the app has to exist
// before the manager whose pacing calls back into it.
class ToasterGuiApp final : public QvApp {
 public:
  explicit ToasterGuiApp(platform::os::Clock& clock) : QvApp(QvAppOptions{&clock, false, {}}) { InitHtmlEngine(); }
  QvToasterManager* GetToasterManager() override { return manager; }
  QvToasterManager* manager = nullptr;
};

class ToastersGui : public ::testing::Test {
 protected:
  // Runs once for the suite; the result is kept in a static so that SetUp can skip each test when
  // there is no display.
  static void SetUpTestSuite() { display_ = OpenTestDisplay(); }
  void SetUp() override {
    // Skipping leaves SetUp here, so app, manager and services stay null and the test body does
    // not run. TearDown still runs and has to cope with that.
    if (!display_) GTEST_SKIP() << "no X display with XTest: run under xvfb-run";
    ASSERT_NE(kzr::common_ui::ProgramModule().Find(L"IDR_HTM_TASKBAR_POPUP", kzr::common_ui::kRtHtml), nullptr);
    app = std::make_unique<ToasterGuiApp>(platform::os::RealClock::Instance());
    // Full-screen windows and idle time come from the real X server, while the third callback is
    // fixed at 0. The last one captures the fixture and reads the app at the time of the call, so
    // the app must be alive as long as the manager.
    manager = std::make_unique<KWToasterManager>(
        ToasterPacing{&platform::os::RealClock::Instance(), [] { return FindFullScreenWindow() != 0; },
                      [] { return std::int64_t{0}; }, platform::ui::OpenIdleTimeSource(),
                      [this] { return app->LastPopupClosedTick(); }});
    app->manager = manager.get();
    ASSERT_TRUE(pool.LoadPool());
    services = std::make_unique<PoolServices>(*manager, pool);
  }
  void TearDown() override {
    // The manager goes while the app its pacing callback uses is still there. The short pump lets
    // GTK handle what closing the windows left in its queue, so it does not spill into the next
    // test.
    manager.reset();
    if (display_) Pump(milliseconds(20));
  }

  // The fake client with the program's own fragment pool and the real
  // full-screen detection.
  struct PoolServices final : ToasterServices {
    PoolServices(KWToasterManager& kw, QvHtm_File& fragments) : fake(kw), pool(fragments) {}
    std::wstring ReadUserSetting(const std::wstring& section, const std::wstring& key,
                                 const std::wstring& fallback) override {
      return fake.ReadUserSetting(section, key, fallback);
    }
    void WriteUserSetting(const std::wstring& section, const std::wstring& key, const std::wstring& value) override {
      fake.WriteUserSetting(section, key, value);
    }
    std::uint32_t OemBuildKind() override { return 3; }
    bool GetHtmlFragment(const std::wstring& id, std::wstring& text) override { return pool.GetFragmentText(id, text); }
    bool FullScreenWindowInFront() override { return FindFullScreenWindow() != 0; }
    KWToasterManager& ToasterManager() override { return fake.ToasterManager(); }
    // Settings and the manager are forwarded here. The services this struct does not override keep
    // the base class's behaviour, so the fake's url_requests, dialogs and analytics stay empty in
    // these tests.
    FakeToasterServices fake;
    QvHtm_File& pool;
  };

  bool AllShown() const {
    const auto& popups = manager->Popups();
    // An empty list must count as not shown: all_of is true for no elements, and a PumpUntil on
    // this would end before the first toaster exists.
    return !popups.empty() &&
           std::all_of(popups.begin(), popups.end(), [](const auto& popup) { return popup->State() == kPopupShown; });
  }
  // The window GTK shows for a popup, from the X server.
  static Rect XRect(const QvHtm_Popup& popup) {
    GtkWidget* widget = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* entry = toplevels; entry != nullptr; entry = entry->next) {
      auto* candidate = static_cast<GtkWidget*>(entry->data);
      GdkWindow* window = gtk_widget_get_window(candidate);
      // Toplevels that were never realized have no GDK window to ask.
      if (window == nullptr || !gdk_window_is_visible(window)) continue;
      int x = 0;
      int y = 0;
      gdk_window_get_origin(window, &x, &y);
      const Rect model = popup.WindowRect();
      // The window is found by its position alone, so comparing sizes through this method checks
      // the place too. With the model at (1020, 900) and the window at (1020, 890) nothing
      // matches, and the caller gets an empty Rect of width 0.
      if (x == model.x && y == model.y) widget = candidate;
    }
    // The list belongs to the caller, the widgets in it do not.
    g_list_free(toplevels);
    if (widget == nullptr) return {};
    GdkWindow* window = gtk_widget_get_window(widget);
    Rect rect;
    gdk_window_get_origin(window, &rect.x, &rect.y);
    rect.width = gdk_window_get_width(window);
    rect.height = gdk_window_get_height(window);
    return rect;
  }

  // Pumps until `done`, counting every turn on which a shown window of more
  // than a pixel stood at the screen's top-left corner.
  bool PumpWatchingTheCorner(const std::function<bool()>& done, milliseconds bound) {
    Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    return PumpUntil(
        [&] {
          Window root = 0;
          Window parent = 0;
          Window* children = nullptr;
          unsigned count = 0;
          if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
            for (unsigned i = 0; i < count; ++i) {
              XWindowAttributes attributes{};
              // Unmapped windows and those of one pixel by one are passed over; 2 by 1 already
              // counts. Coordinates are relative to the parent, which is the root here, so 0, 0 is
              // the screen's corner.
              if (XGetWindowAttributes(display, children[i], &attributes) != 0 && attributes.map_state == IsViewable &&
                  attributes.x == 0 && attributes.y == 0 && (attributes.width > 1 || attributes.height > 1)) {
                // Counts windows per turn: one window standing there for three turns adds 3. A
                // test can therefore rely on zero, but not on an exact higher number.
                ++corner_sightings;
              }
            }
          }
          // Xlib allocates the list and leaves freeing it to the caller; it is null when the root
          // has no children.
          if (children != nullptr) XFree(children);
          return done();
        },
        bound);
  }

  // What the X server shows of each toaster's window now: its rectangles on
  // the screen (the window cut to its shape).
  std::vector<std::vector<Rect>> ShownToasterParts() const {
    Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    std::vector<std::vector<Rect>> parts;
    for (const auto& popup : manager->Popups()) {
      GtkWidget* canvas = popup->GetView() != nullptr ? popup->GetView()->Canvas() : nullptr;
      GdkWindow* gdk = canvas != nullptr ? gtk_widget_get_window(gtk_widget_get_toplevel(canvas)) : nullptr;
      // A toaster without a view or a realized window adds no entry, so an index into the result
      // is not an index into Popups().
      if (gdk == nullptr) continue;
      const Window window = GDK_WINDOW_XID(gdk);
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.map_state != IsViewable) continue;
      int x = 0;
      int y = 0;
      Window child = 0;
      // Asks for the place relative to the root window, because the attributes give it relative to
      // the parent.
      XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
      int count = 0;
      int ordering = 0;
      // The rectangles are relative to the window's own origin. A window without a shape comes
      // back as one rectangle covering it.
      XRectangle* shape = XShapeGetRectangles(display, window, ShapeBounding, &count, &ordering);
      std::vector<Rect> shown;
      for (int i = 0; i < count; ++i) {
        // Moves the part to screen coordinates: a window at (1000, 900) whose shape is 260 by 70
        // at (0, 50) shows at (1000, 950).
        shown.push_back(Rect{x + shape[i].x, y + shape[i].y, shape[i].width, shape[i].height});
      }
      if (shape != nullptr) XFree(shape);
      parts.push_back(std::move(shown));
    }
    return parts;
  }

  // The largest area two toasters show over each other now, in pixels.
  int LargestOverlap() const {
    const auto parts = ShownToasterParts();
    int largest = 0;
    for (std::size_t a = 0; a < parts.size(); ++a) {
      for (std::size_t b = a + 1; b < parts.size(); ++b) {
        int area = 0;
        for (const Rect& one : parts[a]) {
          for (const Rect& other : parts[b]) {
            // Spans 1000 to 1260 and 1100 to 1300 share 1260 - 1100 = 160 pixels. Toasters stacked
            // edge to edge share 0 in height and so add no area, and a negative result means there
            // is a gap.
            const int width = std::min(one.x + one.width, other.x + other.width) - std::max(one.x, other.x);
            const int height = std::min(one.y + one.height, other.y + other.height) - std::max(one.y, other.y);
            // The rectangles of one shape do not overlap each other, so adding up the pairs counts
            // no pixel twice.
            if (width > 0 && height > 0) area += width * height;
          }
        }
        largest = std::max(largest, area);
      }
    }
    return largest;
  }

  // Pumps until `done`, looking at the toasters the X server shows at every
  // turn: the largest overlap of two of them in any frame goes to
  // `worst_overlap`.
  bool PumpWatchingOverlaps(const std::function<bool()>& done, milliseconds bound) {
    Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    return PumpUntil(
        [&] {
          // Waits until the server has handled the moves GTK has sent over this same connection,
          // so the look that follows is at the current frame.
          XSync(display, False);
          worst_overlap = std::max(worst_overlap, LargestOverlap());
          ++frames;
          return done();
        },
        bound);
  }

  static inline bool display_ = false;
  // Kept over all the watching calls of a test, so one check at the end covers every phase that
  // was watched. Phases waited for with plain PumpUntil are not in it.
  int worst_overlap = 0;
  int frames = 0;
  int corner_sightings = 0;
  std::unique_ptr<ToasterGuiApp> app;
  std::unique_ptr<KWToasterManager> manager;
  QvHtm_File pool;
  std::unique_ptr<PoolServices> services;
};

TEST_F(ToastersGui, ThreeToastersStackWhereTheModelSaysPageAndClose) {
  // Three messages of different types make three toasters; a second one of the same type would
  // page into the toaster already there, as happens further down.
  ChooseToaster(3, std::nullopt, *services);
  ChooseToaster(1, std::nullopt, *services);
  ShowErrorToaster(14, *services);
  ASSERT_EQ(manager->Popups().size(), 3u);
  ASSERT_TRUE(PumpUntil([this] { return AllShown(); }));
  // The model can say "shown" before the X server has the final window, so it gets some turns to
  // settle before being compared.
  Pump(milliseconds(150));
  const Rect area = platform::ui::WorkArea();
  // Runs up the stack from the work area's lower edge, the lowest toaster first. If that edge is
  // at 1024 and the first toaster is 120 high, its top is 904, and the next one has to end at
  // exactly 904.
  int bottom = area.y + area.height;
  for (const auto& popup : manager->Popups()) {
    const Rect model = popup->WindowRect();
    EXPECT_EQ(XRect(*popup).width, model.width);
    EXPECT_EQ(XRect(*popup).height, model.height);
    EXPECT_EQ(model.x + model.width, area.x + area.width);
    EXPECT_EQ(model.y + model.height, bottom);
    bottom = model.y;
  }
  const Rect top = manager->Popups().back()->WindowRect();
  SaveScreenshot("toasters_three", top.x - 20, top.y - 20, top.width + 20, area.y + area.height - top.y + 20);

  // A second disconnected message pages in the lowest toaster.
  ChooseToaster(3, std::nullopt, *services);
  QvHtm_Popup& lowest = *manager->Popups().front();
  EXPECT_EQ(lowest.FindById("message_number").Text(), "2 / 2");
  Pump(milliseconds(100));
  SaveScreenshot("toasters_paged", top.x - 20, top.y - 20, top.width + 20, area.y + area.height - top.y + 20);

  // Its close button: the others come down by its height.
  const Rect lowest_rect = lowest.WindowRect();
  const platform::htmlkit::Element close = lowest.FindById("close");
  const auto box = lowest.GetView()->GetView().Box(close);
  ASSERT_TRUE(box.has_value());
  // Read before the click, since afterwards this toaster is the first in the list. If it was at
  // 800 and the closed one was 120 high, it has to end at 920.
  const int middle_y = manager->Popups()[1]->WindowRect().y;
  // The element's box is relative to the page, so the window's corner is added: a window at (1000,
  // 900) with a 16 by 16 box at (230, 6) is clicked at (1238, 914).
  ClickAt(lowest_rect.x + box->x + box->width / 2, lowest_rect.y + box->y + box->height / 2);
  ASSERT_TRUE(PumpWatchingTheCorner([&] { return manager->Popups().size() == 2; }, milliseconds(3000)));
  EXPECT_EQ(manager->Popups()[0]->WindowRect().y, middle_y + lowest_rect.height);
  // The condition never holds, so this watches for the whole 100 ms: the window could still turn
  // up in the corner after the model has dropped the toaster.
  PumpWatchingTheCorner([] { return false; }, milliseconds(100));
  EXPECT_EQ(corner_sightings, 0) << "the closed toaster hid where it was";
}

// The update ended while the error toaster of its failed download slides in
// above the offer: the offer goes, and the error toaster ends at the
// screen's edge in the offer's place, not where it was when its target
// moved; a later toaster stacks right above it. No two overlap meanwhile.
TEST_F(ToastersGui, AnOfferWithdrawnWhileTheErrorSlidesInLeavesItAtTheEdge) {
  // The pointer may still be where an earlier test clicked, which is where toasters appear, and
  // one resting on a toaster keeps it open.
  MovePointerTo(10, 10);
  ChooseToaster(19, std::nullopt, *services);
  ASSERT_TRUE(PumpUntil([this] { return AllShown(); }));
  const Rect area = platform::ui::WorkArea();
  const int bottom = area.y + area.height;
  ShowErrorToaster(18, *services);
  ASSERT_EQ(manager->Popups().size(), 2u);
  // Refers to the popup itself and not to its place in the list, which changes from second to
  // first when the offer goes.
  QvHtm_Popup& error = *manager->Popups().back();
  // The toaster rises, so y gets smaller: from a start at 1024 this waits for y below 1008.
  // Withdrawing the offer before the slide has begun, or after it has ended, would not move the
  // target of a running slide.
  ASSERT_TRUE(PumpWatchingOverlaps(
      [&] { return error.State() == kPopupSlidingIn && error.WindowRect().y < error.StartPosition().y - 16; },
      milliseconds(3000)))
      << "mid-slide";
  WithdrawUpdateOffer(*services);
  ASSERT_TRUE(PumpWatchingOverlaps([&] { return manager->Popups().size() == 1 && AllShown(); }, milliseconds(3000)));
  PumpWatchingOverlaps([] { return false; }, milliseconds(150));
  EXPECT_EQ(error.WindowRect().y + error.WindowRect().height, bottom) << "at the edge, where the offer was";
  // The model being right is not enough, the window has to stand there too. Should it stand
  // elsewhere, XRect is empty and the sum is 0.
  EXPECT_EQ(XRect(error).y + XRect(error).height, bottom);

  ChooseToaster(3, std::nullopt, *services);
  ASSERT_TRUE(PumpWatchingOverlaps([this] { return manager->Popups().size() == 2 && AllShown(); }, milliseconds(3000)));
  PumpWatchingOverlaps([] { return false; }, milliseconds(150));
  const Rect later = manager->Popups().back()->WindowRect();
  EXPECT_EQ(later.y + later.height, error.WindowRect().y) << "right above it, no gap";
  EXPECT_EQ(worst_overlap, 0) << "in " << frames << " frames";
}

// A toaster grows (a taller message of its type pages in: "Disconnected"
// with its check box after "Reconnecting") while another slides in above
// it: the one above ends right above the grown one, and no frame shows two
// toasters over each other.
TEST_F(ToastersGui, AToasterThatGrowsWhileAnotherSlidesInMovesItsTargetAndNoneOverlap) {
  MovePointerTo(10, 10);
  ChooseToaster(25, std::nullopt, *services);
  ASSERT_TRUE(PumpUntil([this] { return AllShown(); }));
  QvHtm_Popup& lowest = *manager->Popups().front();
  // Taken before the second message pages in, because the same popup object changes its height.
  const int height_before = lowest.WindowRect().height;
  ChooseToaster(1, std::nullopt, *services);
  ASSERT_EQ(manager->Popups().size(), 2u);
  QvHtm_Popup& sliding = *manager->Popups().back();
  // The taller message has to arrive during the slide; once the upper toaster is at rest, the test
  // would show an ordinary move instead of a changed target.
  ASSERT_TRUE(PumpWatchingOverlaps([&] { return sliding.State() == kPopupSlidingIn; }, milliseconds(3000)));
  ChooseToaster(3, std::nullopt, *services);
  ASSERT_EQ(manager->Popups().size(), 2u) << "the disconnected message pages in the lowest toaster";
  ASSERT_TRUE(PumpWatchingOverlaps([this] { return AllShown(); }, milliseconds(3000)));
  PumpWatchingOverlaps([] { return false; }, milliseconds(150));
  // Without this the position check below could pass although nothing had grown and no target had
  // moved.
  EXPECT_GT(lowest.WindowRect().height, height_before) << "it grew";
  EXPECT_EQ(sliding.WindowRect().y + sliding.WindowRect().height, lowest.WindowRect().y);
  EXPECT_EQ(worst_overlap, 0) << "in " << frames << " frames";
}

// The links of toasters that act as buttons ("Update now") look like the
// toaster's buttons: a ground of their own inside a border, and another look
// under the pointer.
TEST_F(ToastersGui, LinksThatActAsButtonsLookLikeButtons) {
  MovePointerTo(10, 10);
  ChooseToaster(19, std::nullopt, *services);
  ASSERT_TRUE(PumpUntil([this] { return AllShown(); }));
  Pump(milliseconds(150));
  QvHtm_Popup& offer = *manager->Popups().front();
  const auto link = offer.GetRootElement().SelectFirst("a.btn");
  // The box is asked for only when the page has such a link; otherwise the assertion below fails
  // on the empty optional.
  const auto box = link ? offer.GetView()->GetView().Box(link) : std::nullopt;
  ASSERT_TRUE(box && box->width > 20 && box->height > 10);
  int x = 0;
  int y = 0;
  // The link's box is relative to the canvas, and adding the canvas's place on the screen makes x
  // and y fit for reading pixels and moving the pointer.
  gdk_window_get_origin(gtk_widget_get_window(offer.GetView()->Canvas()), &x, &y);
  x += box->x;
  y += box->y;
  const auto pixel = [&](int dx, int dy) {
    const auto pixels = ScreenPixels(x + dx, y + dy, 1, 1);
    return pixels.empty() ? 0u : pixels[0];
  };
  const std::uint32_t ground = pixel(-4, box->height / 2);  // the toaster's ground beside it
  const std::uint32_t border = pixel(0, box->height / 2);
  // Three pixels in from the corner is past the border. It has to be read while the pointer is
  // still away, since it is what the look under the pointer is compared with.
  const std::uint32_t inside = pixel(3, 3);
  SaveScreenshot("toaster_button_link", x - 20, y - 20, box->width + 40, box->height + 40);
  EXPECT_NE(border, ground) << std::hex << "a border";
  EXPECT_NE(inside, ground) << std::hex << "a ground of its own";
  MovePointerTo(x + box->width / 2, y + box->height / 2);
  // Reads the pixel anew on every turn, as the page is redrawn some time after the pointer has
  // arrived.
  EXPECT_TRUE(PumpUntil([&] { return pixel(3, 3) != inside; }, milliseconds(2000))) << "another look under the pointer";
  SaveScreenshot("toaster_button_link_hover", x - 20, y - 20, box->width + 40, box->height + 40);
}

TEST_F(ToastersGui, ARemoteToasterIsAsLargeAsItsContent) {
  // Built by hand and given straight to the manager, past the toaster decisions. The body sets its
  // width to 260 pixels but no height, so the height has to come from the two paragraphs.
  QvPopupMessageParams message(
      L"<body style='margin:8px;width:260px'><p><b>Stay private on every network.</b></p>"
      L"<p>Veilpath protects you on public WiFi.</p></body>",
      nullptr, 10, 64, L"remote", 30, L"IDR_HTM_TASKBAR_POPUP_REMOTE", L"", 0, nullptr, GetToasterFactory());
  manager->Show(message);
  ASSERT_TRUE(PumpUntil([this] { return AllShown(); }));
  Pump(milliseconds(150));
  const QvHtm_Popup& popup = *manager->Popups().front();
  const Rect rect = popup.WindowRect();
  // XRect finds the window by the model's position, so this checks the place along with the
  // height.
  EXPECT_EQ(XRect(popup).height, rect.height);
  EXPECT_EQ(popup.GetDocument().Body().AttributeOr("style_modifier"), "remote");
  SaveScreenshot("toaster_remote", rect.x - 10, rect.y - 10, rect.width + 10, rect.height + 10);
}

TEST_F(ToastersGui, AShortToasterClosesByItselfSlidesOutAndHidesWhereItIs) {
  MovePointerTo(10, 10);  // away from it: the pointer resting on a toaster keeps it open
  // Must be set before the toaster is chosen. PoolServices passes the read on to the fake, where
  // the key is the section and the name joined by a slash.
  services->fake.settings[L"Veilpath/PopupDurationBlue"] = L"1";
  ChooseToaster(3, std::nullopt, *services);
  ASSERT_TRUE(PumpUntil([this] { return AllShown(); }));
  // Seeing the closing state first shows that the toaster slides out rather than vanishing at
  // once. The check for an empty list guards the access to the first popup.
  ASSERT_TRUE(PumpUntil([&] { return !manager->Popups().empty() && manager->Popups()[0]->State() == kPopupClosing; },
                        milliseconds(3000)));
  ASSERT_TRUE(PumpWatchingTheCorner([&] { return manager->Popups().empty(); }, milliseconds(3000)));
  PumpWatchingTheCorner([] { return false; }, milliseconds(100));
  EXPECT_EQ(corner_sightings, 0) << "at its end it hid where it was, never at the screen's corner";
}

// Windows of another program: a second connection to the X server.
class OtherProgram {
 public:
  // Opening can fail and leave null, which the destructor allows for but the other methods do not:
  // check Connection() before using them.
  OtherProgram() : display_(XOpenDisplay(nullptr)) {}
  ~OtherProgram() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  Window Make(Rect rect, bool map, bool desktop_type = false) {
    XSetWindowAttributes attributes{};
    // Keeps a window manager from moving, resizing or framing the window, so that it has exactly
    // the rectangle asked for.
    attributes.override_redirect = True;
    const Window window = XCreateWindow(display_, DefaultRootWindow(display_), rect.x, rect.y,
                                        static_cast<unsigned>(rect.width), static_cast<unsigned>(rect.height), 0,
                                        CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    // Set before the window is mapped, so it never shows without its type.
    if (desktop_type) {
      const Atom type = XInternAtom(display_, "_NET_WM_WINDOW_TYPE", False);
      const Atom desktop = XInternAtom(display_, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
      // Xlib takes data of format 32 as an array of long, whatever the size of long; an Atom has
      // that size and can be passed as it is.
      XChangeProperty(display_, window, type, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&desktop), 1);
    }
    if (map) XMapRaised(display_, window);
    // The detector asks over another connection, and the server keeps no order between
    // connections. Without waiting here it could look before the window exists.
    XSync(display_, False);
    return window;
  }
  void Focus(Window window) {
    XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
    XSync(display_, False);
  }
  void Destroy(Window window) {
    XDestroyWindow(display_, window);
    XSync(display_, False);
  }
  Display* Connection() const { return display_; }

 private:
  Display* display_;
};

TEST_F(ToastersGui, FullScreenWindowsOfAnotherProgramHoldToastersBack) {
  OtherProgram other;
  ASSERT_NE(other.Connection(), nullptr);
  FullScreenDetector detector(platform::ui::X11TopLevelWindows());
  // Has to be the size of the X screen the tests run on; on a larger one the first row's window
  // would not cover the monitor.
  const Rect screen{0, 0, 1280, 1024};
  struct Row {
    const char* name;
    Rect rect;
    bool map;
    bool desktop;
    bool counts;
  };
  const Row rows[] = {
      {"monitor-sized and focused", screen, true, false, true},
      {"smaller", {0, 0, 1280, 1000}, true, false, false},
      {"unmapped", screen, false, false, false},
      {"the desktop", screen, true, true, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Window window = other.Make(row.rect, row.map, row.desktop);
    // X refuses the focus to a window that is not viewable with an error, so the unmapped row goes
    // without it.
    if (row.map) other.Focus(window);
    EXPECT_EQ(detector.Find() == window, row.counts);
    // The line above would also hold if the detector had found some other window; for the rows
    // that do not count, this one demands that it finds none.
    EXPECT_EQ(detector.Find() != 0, row.counts);
    if (row.counts) {
      // Nothing shows, nothing waits for later.
      ChooseToaster(3, std::nullopt, *services);
      ShowErrorToaster(8, *services);
      EXPECT_TRUE(manager->Popups().empty());
      EXPECT_EQ(manager->DeferredCount(), 0u);
    }
    // Gone before the next row, so that a window left over from this one cannot decide its result.
    other.Destroy(window);
  }
}

TEST_F(ToastersGui, OnTwoMonitorsAWindowCoversItsOwn) {
  Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  const Window root = DefaultRootWindow(display);
  const Atom left_name = XInternAtom(display, "VEILPATH-LEFT", False);
  const Atom right_name = XInternAtom(display, "VEILPATH-RIGHT", False);
  XRRMonitorInfo left{};
  left.name = left_name;
  left.primary = True;
  left.automatic = False;
  left.x = 0;
  left.y = 0;
  left.width = 640;
  left.height = 1024;
  left.mwidth = 170;
  left.mheight = 270;
  // Takes over the size and changes name, primary flag and x: the left monitor covers columns 0 to
  // 639, the right one 640 to 1279.
  XRRMonitorInfo right = left;
  right.name = right_name;
  right.primary = False;
  right.x = 640;
  XRRSetMonitor(display, root, &left);
  XRRSetMonitor(display, root, &right);
  XSync(display, False);
  int count = 0;
  // Reads the monitors back, as the requests above do not report whether the server took them.
  XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
  if (monitors != nullptr) XRRFreeMonitors(monitors);
  if (count < 2) GTEST_SKIP() << "the X server does not take monitors (RandR 1.5)";

  OtherProgram other;
  FullScreenDetector detector(platform::ui::X11TopLevelWindows());
  // Half of the whole screen, but all of the right monitor, so it counts. The next window has the
  // left monitor's full width and 512 of its 1024 rows, and does not.
  const Window covering = other.Make({640, 0, 640, 1024}, true);
  other.Focus(covering);
  EXPECT_EQ(detector.Find(), covering);
  other.Destroy(covering);
  const Window half = other.Make({0, 0, 640, 512}, true);
  other.Focus(half);
  EXPECT_EQ(detector.Find(), 0u);
  other.Destroy(half);
  // The monitors belong to the X server and would outlast the test, splitting the screen for those
  // that follow. The checks between setting and deleting them have to be EXPECTs: a failing ASSERT
  // would return before this.
  XRRDeleteMonitor(display, root, left_name);
  XRRDeleteMonitor(display, root, right_name);
  XSync(display, False);
}

TEST_F(ToastersGui, InputResetsTheIdleTime) {
  auto idle = platform::ui::XScreenSaverIdleTime();
  if (!idle) GTEST_SKIP() << "the X server has no screen-saver extension";
  // Lets idle time build up. The check below asks for 300 of the 400 ms, which leaves room for
  // coarse timing.
  std::this_thread::sleep_for(milliseconds(400));
  milliseconds before{0};
  // IdleTime gives the time through its argument, and its result tests true on failure.
  ASSERT_FALSE(idle->IdleTime(before));
  EXPECT_GE(before.count(), 300);
  // Two different places, because the pointer may already be at the first and would then not move
  // at all.
  MovePointerTo(10, 10);
  MovePointerTo(20, 20);
  milliseconds after{0};
  ASSERT_FALSE(idle->IdleTime(after));
  EXPECT_LT(after, before);
  EXPECT_LT(after.count(), 300);
}

}  // namespace
