/*
 * Drives an HtmlView with a real pointer and keyboard and checks that the page, its events and the
 * GTK widgets over it agree. Most tests call Show with the same small page, send input through the
 * fixture, and poll with PumpUntil, because X and GTK answer later through the main loop. An
 * Events handler, where attached, records what the page reported. The later tests cover popup
 * windows, widgets supplied by the program, and a window destroyed before its view.
 */
#include "platform/htmlkit/dom/events.h"
#include "tests/platform/htmlkit/gtk/gui_test_support.h"

namespace platform::htmlkit::testing {
namespace {

// The tests depend on the order here: the check box, the two buttons and the edit box are the Tab
// stops, in that sequence. The chart starts with a top margin of 8px, which one test raises.
constexpr std::string_view kPage = R"(<head><style>
  body { margin: 10px; }
  button { width: 90px; height: 26px; }
  button:hover { background-color: #ff00ff; }
  #chart { display: block; width: 120px; height: 40px; margin-top: 8px; }
</style></head><body>
  <widget type="checkbox" id="check">Connect on start</widget><br>
  <button id="first">First</button> <button id="second">Second</button><br>
  <input id="name" style="width:150px"><br>
  <div id="anchor" style="width:120px">Amsterdam</div>
  <menu id="popup" style="display:none"><li id="ams">Amsterdam</li><li id="par">Paris</li></menu>
  <widget type="chart" id="chart"></widget>
</body>)";

// Records events as text, the base code and then the target's id, such as "0@check". It returns
// false for everything, so it only watches.
class Events : public EventHandler {
 public:
  std::uint32_t Subscription() const override { return group::kBehaviorEvent; }
  bool OnEvent(const Element&, BehaviorEvent& event) override {
    // The sinking pass is left out so that one action is counted once; the tests compare exact
    // counts.
    if ((event.code & event::kSinking) == 0)
      seen.push_back(std::to_string(event::Base(event.code)) + "@" + event.target.AttributeOr("id"));
    return false;
  }
  std::vector<std::string> seen;
};

TEST_F(GuiTest, AClickTogglesTheCheckBox) {
  Show(kPage);
  auto events = std::make_shared<Events>();
  document->AttachWindowHandler(events);
  Click(ById("check"));
  // The first change is awaited before the second click, so each click is seen to flip the state
  // by itself.
  EXPECT_TRUE(PumpUntil([&] { return (ById("check").State() & state::kChecked) != 0; }));
  Click(ById("check"));
  EXPECT_TRUE(PumpUntil([&] { return (ById("check").State() & state::kChecked) == 0; }));
  EXPECT_EQ(std::count(events->seen.begin(), events->seen.end(), "0@check"), 2);
}

TEST_F(GuiTest, HoverFollowsThePointer) {
  Show(kPage);
  MoveTo(ById("first"));
  EXPECT_TRUE(PumpUntil([&] { return (ById("first").State() & state::kHover) != 0; }));
  MoveTo(ById("second"));
  // Both halves are needed: the new button gains the hover state and the old one must lose it.
  EXPECT_TRUE(PumpUntil(
      [&] { return (ById("second").State() & state::kHover) != 0 && (ById("first").State() & state::kHover) == 0; }));
}

TEST_F(GuiTest, TabMovesTheFocusInDocumentOrder) {
  Show(kPage);
  std::vector<std::string> order;
  for (int i = 0; i < 4; ++i) {
    PressKey("Tab");
    // The focus is read with no wait in between, so the test relies on the key having been handled
    // when PressKey returns.
    order.push_back(document->FocusElement().AttributeOr("id"));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"check", "first", "second", "name"}));
  // From the edit box (its GTK entry has the keyboard) Tab goes on, Shift+Tab back.
  EXPECT_TRUE(gtk_widget_has_focus(html->ChildOf(ById("name"))));
  // The edit box has a GTK entry of its own, but the button does not. Going back must therefore
  // also return the GTK focus to the canvas, or later keys would still go to the entry.
  PressKey("Tab", true);
  EXPECT_EQ(document->FocusElement().AttributeOr("id"), "second");
  EXPECT_TRUE(gtk_widget_has_focus(html->Canvas()));
}

// A page put into a window already shown, and a window activated again after
// its focus went (the focused widget left): the page takes the keyboard each
// time, so Tab works with no click.
TEST_F(GuiTest, AShownOrActivatedWindowGivesItsPageTheKeyboard) {
  // Show is not used, as it adds the view before the window appears. Here the window is already
  // active when the view comes in, so the view cannot count on an activation to give it the focus.
  document->LoadHtml(kPage);
  html = std::make_unique<HtmlView>(*document);
  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
  gtk_widget_show_all(window);
  gdk_window_focus(gtk_widget_get_window(window), GDK_CURRENT_TIME);
  ASSERT_TRUE(PumpUntil([&] { return gtk_window_is_active(GTK_WINDOW(window)) != FALSE; }));
  gtk_container_add(GTK_CONTAINER(window), html->Widget());
  gtk_widget_show_all(window);
  ASSERT_TRUE(PumpUntil([&] { return gtk_widget_has_focus(html->Canvas()) != FALSE; }));
  PressKey("Tab");
  EXPECT_EQ(document->FocusElement().AttributeOr("id"), "check");

  // A second window takes the activation away, so that the first one can be activated again.
  GtkWidget* other = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_show_all(other);
  gdk_window_focus(gtk_widget_get_window(other), GDK_CURRENT_TIME);
  ASSERT_TRUE(PumpUntil([&] { return gtk_window_is_active(GTK_WINDOW(window)) == FALSE; }));
  // With the focus widget cleared, GTK has nothing to restore on activation, so the page itself
  // has to take the keyboard.
  gtk_window_set_focus(GTK_WINDOW(window), nullptr);
  gdk_window_focus(gtk_widget_get_window(window), GDK_CURRENT_TIME);
  ASSERT_TRUE(PumpUntil([&] { return gtk_window_is_active(GTK_WINDOW(window)) != FALSE; }));
  EXPECT_TRUE(PumpUntil([&] { return gtk_widget_has_focus(html->Canvas()) != FALSE; }));
  PressKey("Tab");
  // The page kept its own focus on the check box while the window was inactive, so Tab goes on to
  // the next stop rather than starting over.
  EXPECT_EQ(document->FocusElement().AttributeOr("id"), "first");
  // TearDown destroys only the fixture's window, so this one is destroyed here.
  gtk_widget_destroy(other);
}

TEST_F(GuiTest, TypingFillsTheEditBox) {
  Show(kPage);
  auto events = std::make_shared<Events>();
  document->AttachWindowHandler(events);
  Click(ById("name"));
  ASSERT_TRUE(PumpUntil([&] { return document->FocusElement() == ById("name"); }));
  Type("vpn");
  EXPECT_TRUE(PumpUntil([&] { return ById("name").GetValue() == Value("vpn"); }));
  // Three typed characters give three events, one for each change of the text.
  EXPECT_EQ(std::count(events->seen.begin(), events->seen.end(), "4@name"), 3);
  // A value set by the program shows in the box.
  PressKey("Tab");
  // The Tab before this moves the focus off the box, so the new value arrives while nobody is
  // editing.
  ById("name").SetValue(Value("set"));
  EXPECT_TRUE(
      PumpUntil([&] { return std::string(gtk_entry_get_text(GTK_ENTRY(html->ChildOf(ById("name"))))) == "set"; }));
}

TEST_F(GuiTest, APopupOpensAtItsAnchorAndTakesClicks) {
  Show(kPage);
  auto events = std::make_shared<Events>();
  document->AttachWindowHandler(events);
  ASSERT_TRUE(document->ShowPopup(ById("popup"), ById("anchor")));
  ASSERT_TRUE(PumpUntil([&] {
    const auto windows = html->PopupWindows();
    return windows.size() == 1 && gtk_widget_get_mapped(windows[0]);
  }));
  const auto anchor = *html->GetView().Box(ById("anchor"));
  const auto origin = Origin();
  int popup_x = 0;
  int popup_y = 0;
  // The popup's left edge must match the anchor's and its top the anchor's bottom, in screen
  // coordinates. This is polled, since a window can be mapped before it has reached its final
  // place.
  ASSERT_TRUE(PumpUntil([&] {
    gdk_window_get_origin(gtk_widget_get_window(html->PopupWindows()[0]), &popup_x, &popup_y);
    return popup_x == origin.first + anchor.x && popup_y == origin.second + anchor.Bottom();
  })) << popup_x
      << "," << popup_y;
  // Click adds the main canvas origin to the item's box, so it hits the popup only if the view
  // gives boxes inside a popup in the main view's coordinates.
  Click(ById("par"));
  EXPECT_TRUE(PumpUntil([&] { return html->PopupWindows().empty(); }));
  EXPECT_NE(std::find(events->seen.begin(), events->seen.end(), "11@par"), events->seen.end());
}

TEST_F(GuiTest, AProgramWidgetStaysOverItsElement) {
  class Charts : public WidgetHost {
   public:
    GtkWidget* OnCreateControl(const Element& element) override {
      // A null answer means the program supplies no widget for the element, which is the case for
      // the check box on this page.
      return element.AttributeOr("type") == "chart" ? gtk_label_new("chart") : nullptr;
    }
    void OnDestroyControl(const Element&, GtkWidget*) override { ++destroyed; }
    int destroyed = 0;
  };
  Charts charts;
  Show(kPage);
  html->SetWidgetHost(&charts);
  // The host is set after the page was shown, so Sync is called to get the chart's widget before
  // ChildOf asks for it.
  html->Sync();
  GtkWidget* child = html->ChildOf(ById("chart"));
  ASSERT_NE(child, nullptr);
  // The child's top-left corner is translated into canvas coordinates, so that its rectangle can
  // be compared directly with the element's content box.
  const auto at = [&] {
    GtkAllocation allocation;
    gtk_widget_get_allocation(child, &allocation);
    int x = 0;
    int y = 0;
    gtk_widget_translate_coordinates(child, html->Canvas(), 0, 0, &x, &y);
    return Rect{x, y, allocation.width, allocation.height};
  };
  EXPECT_TRUE(PumpUntil([&] { return at() == *html->GetView().Box(ById("chart"), BoxKind::kContent); }));
  ById("chart").SetStyleAttribute("margin-top", "60px");
  EXPECT_TRUE(PumpUntil([&] { return at() == *html->GetView().Box(ById("chart"), BoxKind::kContent); }));
  // The margin alone is 60px and other content stands above the chart, so a child that had not
  // moved down with its element would fail here.
  EXPECT_GT(at().y, 60);
  ById("chart").Remove();
  // Removing the element must report the widget as destroyed exactly once; a second call would
  // make the count 2 and fail the wait.
  EXPECT_TRUE(PumpUntil([&] { return charts.destroyed == 1; }));
  EXPECT_EQ(html->ChildOf(ById("chart")), nullptr);
}

}  // namespace
}  // namespace platform::htmlkit::testing

namespace platform::htmlkit::testing {
namespace {

TEST_F(GuiTest, TheWindowMayGoBeforeTheView) {
  Show(kPage);
  // The edit box must have its GTK entry before the window goes, so that the view really holds
  // child widgets when its parent is destroyed.
  ASSERT_NE(html->ChildOf(ById("name")), nullptr);
  gtk_widget_destroy(window);
  // Cleared so that TearDown does not destroy the same window again.
  window = nullptr;
  Pump(std::chrono::milliseconds(20));
  html.reset();  // its drawing area and edit boxes are still its own to release
}

}  // namespace
}  // namespace platform::htmlkit::testing
