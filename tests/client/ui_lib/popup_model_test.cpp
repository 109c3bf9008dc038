// Toasters on a fake desktop in virtual time: where they start and stop,
// how they stack and follow each other, page, close and go.
#include "client/ui_lib/acc_server.h"
#include "client/ui_lib/accessibility_hooks.h"
#include "client/ui_lib/popup_geometry.h"
#include "client/ui_lib/ui_language.h"
#include "tests/client/ui_lib/popup_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace Veilpath::testing;
using platform::htmlkit::Element;
using platform::ui::Rect;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The test page's toaster: 240 x 120.
constexpr int kWidth = 240;
constexpr int kHeight = 120;

class PopupModel : public PopupModelFixture {
 protected:
  // Give it a type that no open popup has: a message of a shown type pages into that popup, and
  // the last popup in the list would then be a different one.
  QvHtm_Popup& ShowAndWait(std::int32_t type, std::int32_t duration = 30) {
    manager.Show(Message(type, L"Hello", duration));
    QvHtm_Popup& popup = *manager.Popups().back();
    // A non-fatal check, since a function that returns a value cannot use the ASSERT macros.
    EXPECT_TRUE(RunUntil([&] { return popup.State() == kPopupShown; }));
    return popup;
  }
  Rect RectOf(const QvHtm_Popup& popup) const { return WindowOf(popup).WindowRect(); }
  // False both when the page has no such element and when the click is not handled, so asserting
  // on the result checks the page as well.
  bool Click(QvHtm_Popup& popup, const char* id) {
    const Element element = popup.FindById(id);
    return element && element.SendEvent(platform::htmlkit::event::kButtonClick, element);
  }
};

struct EdgeCase {
  const char* name;
  Rect work_area;
  int edge;
  platform::ui::Point start;
  Rect first;   // where the first toaster stops
  Rect second;  // and the second, stacked beyond it
};

TEST_F(PopupModel, EachTaskBarEdgeStartsSlidesAndStacks) {
  const Rect screen{0, 0, 1280, 1024};
  // Each toaster starts just outside the work area and stops flush with its edge. At the bottom, x
  // is 1280 - 240 = 1040 and y goes from 984 to 984 - 120 = 864, with the second at 744. At the
  // left, x goes from 60 - 240 = -180 to 60, with the second at 300.
  const EdgeCase cases[] = {
      {"bottom",
       {0, 0, 1280, 984},
       kEdgeBottom,
       {1040, 984},
       {1040, 864, kWidth, kHeight},
       {1040, 744, kWidth, kHeight}},
      {"no window manager",
       screen,
       kEdgeBottom,
       {1040, 1024},
       {1040, 904, kWidth, kHeight},
       {1040, 784, kWidth, kHeight}},
      {"top", {0, 40, 1280, 984}, kEdgeTop, {1040, -80}, {1040, 40, kWidth, kHeight}, {1040, 160, kWidth, kHeight}},
      {"left", {60, 0, 1220, 1024}, kEdgeLeft, {-180, 904}, {60, 904, kWidth, kHeight}, {300, 904, kWidth, kHeight}},
      {"right", {0, 0, 1220, 1024}, kEdgeRight, {1220, 904}, {980, 904, kWidth, kHeight}, {740, 904, kWidth, kHeight}},
  };
  for (const auto& edge_case : cases) {
    SCOPED_TRACE(edge_case.name);
    desktop->work_area = edge_case.work_area;
    desktop->screen = screen;
    manager.Show(Message(8));
    QvHtm_Popup& first = Popup(0);
    // The edge follows from where the work area falls short of the screen. When the two are equal
    // it is the bottom.
    EXPECT_EQ(desktop->edge, edge_case.edge);
    EXPECT_EQ(first.StartPosition(), edge_case.start);
    EXPECT_TRUE(WindowOf(first).shown);
    // 120 / 8 steps in 200 ms: 13 ms a tick.
    EXPECT_EQ(first.SlideInTick(), SlidesVertically(edge_case.edge) ? 13u : 6u);
    // The second starts while the first still slides: beyond its final place.
    Run(milliseconds(40));
    // After 40 ms the first has made three of its 15 steps, or six of 30 when it slides sideways,
    // so it is well short of its place. The other type is what gives this message a popup of its
    // own.
    manager.Show(Message(2));
    QvHtm_Popup& second = Popup(1);
    ASSERT_TRUE(RunUntil([&] { return first.State() == kPopupShown && second.State() == kPopupShown; }));
    EXPECT_EQ(RectOf(first), edge_case.first);
    EXPECT_EQ(RectOf(second), edge_case.second);
    // Both auto-close after 30 s and go.
    ASSERT_TRUE(RunUntil([&] { return manager.Popups().empty(); }, seconds(40)));
  }
}

// While it slides in a toaster shows only what has come out beyond its line
// (the edge, or the far side of those below it), and all of itself once in
// place; sliding out, what is left beyond the line.
TEST_F(PopupModel, ASlidingToasterShowsOnlyWhatHasComeOutBeyondItsLine) {
  const Rect screen{0, 0, 1280, 1024};
  struct ShapeCase {
    const char* name;
    Rect work_area;
    Rect after_three_ticks;  // of the second toaster, in window coordinates
  };
  // Three ticks of 8 pixels bring out 24. A toaster rising from the bottom shows its top 24 rows,
  // while one coming down from the top shows its lowest, from row 120 - 24 = 96. The left and
  // right edges do the same with columns.
  const ShapeCase cases[] = {
      {"bottom", screen, {0, 0, kWidth, 24}},
      {"top", {0, 40, 1280, 984}, {0, kHeight - 24, kWidth, 24}},
      {"left", {60, 0, 1220, 1024}, {kWidth - 24, 0, 24, kHeight}},
      {"right", {0, 0, 1220, 1024}, {0, 0, 24, kHeight}},
  };
  for (const auto& shape_case : cases) {
    SCOPED_TRACE(shape_case.name);
    desktop->work_area = shape_case.work_area;
    desktop->screen = screen;
    // Ten seconds against five for the second, so the second slides out while the first still
    // holds the line it disappears behind.
    QvHtm_Popup& first = ShowAndWait(8, 10);
    EXPECT_EQ(WindowOf(first).shown_part, std::nullopt) << "in place: whole";
    manager.Show(Message(2, L"Hello", 5));
    QvHtm_Popup& second = Popup(1);
    const auto start = WindowOf(second).shown_part;
    // An empty rectangle and no rectangle differ here: the first shows nothing of the window, the
    // second shows all of it.
    ASSERT_TRUE(start.has_value());
    EXPECT_TRUE(start->width == 0 || start->height == 0) << "nothing out yet";
    Run(milliseconds(3 * second.SlideInTick()));
    EXPECT_EQ(WindowOf(second).shown_part, shape_case.after_three_ticks);
    ASSERT_TRUE(RunUntil([&] { return second.State() == kPopupShown; }));
    EXPECT_EQ(WindowOf(second).shown_part, std::nullopt);
    ASSERT_TRUE(RunUntil([&] { return second.State() == kPopupClosing; }, seconds(10)));
    // Leaves the second partly out, so that the shape can be checked in the middle of its way.
    Run(milliseconds(3 * second.SlideInTick()));
    const auto leaving = WindowOf(second).shown_part;
    ASSERT_TRUE(leaving.has_value());
    EXPECT_LT(leaving->width * leaving->height, kWidth * kHeight) << "sliding out: only what is left beyond";
    ASSERT_TRUE(RunUntil([&] { return manager.Popups().empty(); }, seconds(20)));
  }
}

TEST_F(PopupModel, TwoToastersOfOneInstantDoNotOverlap) {
  manager.Show(Message(8));
  // No time passes between the two calls, so the first is still at its start. The second has to be
  // placed by where the first will stop, at 1024 - 120 = 904, and not by where it is.
  manager.Show(Message(2));
  ASSERT_TRUE(RunUntil([&] { return Popup(0).State() == kPopupShown && Popup(1).State() == kPopupShown; }));
  EXPECT_EQ(RectOf(Popup(0)).y, 904);
  EXPECT_EQ(RectOf(Popup(1)).y, 784);
}

TEST_F(PopupModel, ClosingTheLowestMovesTheOthersDownAndAnAutoClosingOneIsFollowed) {
  QvHtm_Popup& low = ShowAndWait(8);
  QvHtm_Popup& middle = ShowAndWait(2, 5);
  QvHtm_Popup& top = ShowAndWait(5);
  // Three toasters of 120 from the bottom: 904, 784 and 664.
  ASSERT_EQ(RectOf(top).y, 664);
  // Its close button: the others move down by its height at once.
  ASSERT_TRUE(Click(low, "close"));
  // Checked before the pending messages run. The click shifts the others at once, while the closed
  // popup leaves the list only with the messages below.
  EXPECT_EQ(RectOf(middle).y, 904);
  EXPECT_EQ(RectOf(top).y, 784);
  platform::ui::RunPendingMessages();
  ASSERT_EQ(manager.Popups().size(), 2u);
  // The middle one auto-closes: the top one follows it down step by step.
  ASSERT_TRUE(RunUntil([&] { return middle.State() == kPopupClosing; }));
  // The list holds exactly one entry, so the closing toaster was put below its neighbour once and
  // not again on each step.
  EXPECT_EQ(WindowOf(middle).stacked_below, (std::vector<platform::ui::WindowHandle>{top.GetHwnd()}));
  Run(milliseconds(13 * 3));
  // Both must have moved by the same distance. If the middle one has come from 904 to 928, the top
  // one has to be at 784 + 24 = 808.
  EXPECT_EQ(RectOf(top).y, 784 + (RectOf(middle).y - 904));
  EXPECT_GT(RectOf(top).y, 784);
  ASSERT_TRUE(RunUntil([&] { return manager.Popups().size() == 1; }));
  EXPECT_EQ(RectOf(top).y, 904);  // repacked onto the edge
}

TEST_F(PopupModel, AClosingToasterHidesWhereItIsNeverAtTheCorner) {
  // Covers the first way out, the automatic close. The click below covers the second.
  ShowAndWait(8, 5);
  ASSERT_TRUE(RunUntil([&] { return manager.Popups().empty(); }, seconds(10)));
  QvHtm_Popup& clicked = ShowAndWait(8);
  ASSERT_TRUE(Click(clicked, "close"));
  platform::ui::RunPendingMessages();
  ASSERT_TRUE(manager.Popups().empty());
  ASSERT_FALSE(desktop->shown_at.empty());
  // The list has each place where a window was shown or moved while visible. A fake window begins
  // at 0,0, so one that is shown before it is placed would be caught too.
  for (const Rect& rect : desktop->shown_at) {
    EXPECT_FALSE(rect.x == 0 && rect.y == 0)
        << "shown at " << rect.x << "," << rect.y << " " << rect.width << "x" << rect.height;
  }
}

TEST_F(PopupModel, CloseWhileSlidingOutMovesTheFollowersByWhatRemains) {
  // At the top nothing repacks the stack: only the shift puts them right.
  desktop->work_area = Rect{0, 40, 1280, 984};
  QvHtm_Popup& first = ShowAndWait(8, 5);
  QvHtm_Popup& second = ShowAndWait(2);
  // The first stops at 40, so the second is at 40 + 120.
  ASSERT_EQ(RectOf(second).y, 160);
  ASSERT_TRUE(RunUntil([&] { return first.State() == kPopupClosing; }));
  Run(milliseconds(13 * 3));
  // The second has already followed the first part of the way, which the shift on closing must
  // take into account.
  ASSERT_LT(RectOf(second).y, 160);
  ASSERT_TRUE(Click(first, "close"));
  ASSERT_TRUE(Click(first, "close"));  // a second click closes nothing more
  platform::ui::RunPendingMessages();
  ASSERT_EQ(manager.Popups().size(), 1u);
  // If the second had come up 24 pixels to 136, the close may add only the remaining 96. A full
  // height of 120 would put it at 16, beyond the edge of the work area.
  EXPECT_EQ(RectOf(second).y, 40);
}

TEST_F(PopupModel, AMessageOfAShownTypePagesInItsPopupAndGetArgAnswersForTheMessageShown) {
  QvHtm_Popup& popup = ShowAndWait(8);
  auto second = Message(8, L"Second");
  second.named_params[L"wifiSSID"] = L"<b>cafe</b>";
  manager.Show(second);
  ASSERT_EQ(manager.Popups().size(), 1u);
  // A new message becomes the current one on arrival, so the count reads 2 / 2 and only the way
  // back is enabled.
  EXPECT_EQ(popup.FindById("message_number").Text(), "2 / 2");
  EXPECT_TRUE(popup.FindById("prev").IsEnabled());
  EXPECT_FALSE(popup.FindById("next").IsEnabled());
  EXPECT_EQ(popup.FindById("text_wrapper").Text(), "Second");
  const auto arg = [&] {
    // Calls the method as the page's own script would, so the value is checked in the form in
    // which the page gets it.
    return popup.GetRootElement().CallScriptMethod("GetArg", {platform::htmlkit::Value("wifiSSID")});
  };
  EXPECT_EQ(arg(), std::optional(platform::htmlkit::Value("<b>cafe</b>")));  // text as it came
  ASSERT_TRUE(Click(popup, "prev"));
  EXPECT_EQ(popup.FindById("text_wrapper").Text(), "Hello");
  EXPECT_EQ(popup.FindById("message_number").Text(), "1 / 2");
  // The first message has no such parameter. The answer is an empty string and not a missing
  // value, and nothing is left over from the second message.
  EXPECT_EQ(arg(), std::optional(platform::htmlkit::Value("")));
  ASSERT_TRUE(Click(popup, "next"));
  EXPECT_EQ(arg(), std::optional(platform::htmlkit::Value("<b>cafe</b>")));
}

TEST_F(PopupModel, FiftyOneMessagesAPopupAndTwentyPopupsAtMost) {
  QvHtm_Popup& popup = ShowAndWait(8);
  // With the first message 61 are offered and 51 are kept. The rest are dropped without opening
  // another popup.
  for (int i = 0; i < 60; ++i) manager.Show(Message(8, L"More"));
  EXPECT_EQ(popup.MessageCount(), kMaxPopupMessages);
  EXPECT_EQ(popup.FindById("message_number").Text(), "51 / 51");
  // A new type each time, so each message asks for its own popup. The loop normally ends at the
  // first one refused, and the + 5 stops it if the limit does not hold. Virtual time stands still,
  // so no toaster expires meanwhile.
  for (int type = 13; manager.Popups().size() < kMaxOpenPopups + 5; ++type) {
    const auto before = manager.Popups().size();
    manager.Show(Message(type));
    if (manager.Popups().size() == before) break;
  }
  EXPECT_EQ(manager.Popups().size(), kMaxOpenPopups);
  // One closed, its window not gone yet: it is no longer open, and leaves room.
  manager.Popups().back()->ClosePopup();
  manager.Show(Message(99));
  // The closed popup stays in the list until the pending messages run, so the list is one longer
  // than the number of open popups.
  EXPECT_EQ(manager.Popups().size(), kMaxOpenPopups + 1);
  manager.Show(Message(100));
  // The place freed by the closed popup has been taken, so this message is refused.
  EXPECT_EQ(manager.Popups().size(), kMaxOpenPopups + 1);
}

TEST_F(PopupModel, AWindowThatCannotBeMadeLeavesNoPopupBehind) {
  desktop->fail_windows = true;
  // More attempts than the twenty popups allowed. If a failed one still counted as open, the
  // message shown after the loop would be refused.
  for (int i = 0; i < 25; ++i) manager.Show(Message(8));
  EXPECT_TRUE(manager.Popups().empty());
  desktop->fail_windows = false;
  ShowAndWait(8);
  EXPECT_EQ(manager.Popups().size(), 1u);
}

TEST_F(PopupModel, ContentSmallerThanOneStepSlidesInOneTick) {
  auto tiny = Message(8);
  tiny.page = L"IDR_HTM_TASKBAR_POPUP_TINY";
  manager.Show(tiny);
  QvHtm_Popup& popup = Popup(0);
  // The content is 6 pixels high, less than one step of 8, so 6 / 8 gives no whole step. It is
  // moved in a single step that takes the full 200 ms.
  EXPECT_EQ(popup.SlideInTick(), 200u);
  ASSERT_TRUE(RunUntil([&] { return popup.State() == kPopupShown; }, milliseconds(500)));
  EXPECT_EQ(RectOf(popup).height, 6);
  // 1024 - 6, flush with the bottom edge.
  EXPECT_EQ(RectOf(popup).y, 1018);
}

TEST_F(PopupModel, HoverKeepsAToasterOpenUntilThePointerLeaves) {
  QvHtm_Popup& popup = ShowAndWait(8, 5);
  // Inside the toaster, which covers 1040 to 1280 across and 904 to 1024 down.
  desktop->cursor = platform::ui::Point{1100, 950};
  // Twelve seconds, well past the five after which the toaster would otherwise close.
  Run(seconds(5) + seconds(7));
  EXPECT_EQ(popup.State(), kPopupShown);
  desktop->cursor = platform::ui::Point{10, 10};
  const auto left = clock.Now();
  ASSERT_TRUE(RunUntil([&] { return popup.State() == kPopupClosing; }));
  // Once the pointer has left, the close comes within two seconds and does not wait for the whole
  // duration again.
  EXPECT_LE(clock.Now() - left, seconds(2));
}

TEST_F(PopupModel, StickyToastersStayUntilClosed) {
  // Duration 0, type 9, and a pinned one.
  QvHtm_Popup& forever = ShowAndWait(8, 0);
  QvHtm_Popup& nine = ShowAndWait(9, 5);
  QvHtm_Popup& pinned = ShowAndWait(2, 5);
  ASSERT_TRUE(Click(pinned, "pin"));
  EXPECT_EQ(pinned.FindById("pin").AttributeOr("pinned"), "1");
  Run(seconds(60));
  // A minute is far beyond the five seconds given to two of them, so none may have closed.
  EXPECT_EQ(manager.Popups().size(), 3u);
  EXPECT_TRUE(forever.Sticky());
  EXPECT_EQ(nine.State(), kPopupShown);
  ASSERT_TRUE(Click(pinned, "pin"));  // a second pin lets it close again
  EXPECT_FALSE(pinned.FindById("pin").HasAttribute("pinned"));
  // Only the unpinned toaster goes. The other two remain for good.
  ASSERT_TRUE(RunUntil([&] { return manager.Popups().size() == 2; }));
}

TEST_F(PopupModel, WideTextWrapsShortTextStaysOnOneLine) {
  QvHtm_Popup& popup = ShowAndWait(8);  // "Hello"
  EXPECT_EQ(popup.FindById("text_wrapper").GetAttribute("style"), std::optional<std::string>("white-space:nowrap;"));
  // The same type, so it pages into the same popup. The style set for the short text has to be
  // taken off again for this one.
  manager.Show(Message(8, L"A message long enough to be much wider than two hundred and thirty-five pixels"));
  EXPECT_FALSE(popup.FindById("text_wrapper").HasAttribute("style"));
}

TEST_F(PopupModel, AClickOnThePagesOnlyCommandClosesItUnlessNoClose) {
  auto message = Message(8);
  message.page = L"IDR_HTM_TASKBAR_POPUP_SINGLE";
  QvPopupMessageParams kept = message;
  manager.Show(message);
  ASSERT_TRUE(RunUntil([&] { return Popup(0).State() == kPopupShown; }));
  // Set while the toaster is already open, so this also shows that the attribute is read at the
  // time of the click.
  Popup(0).FindById("act").SetAttribute("noclose", "1");
  Click(Popup(0), "act");
  EXPECT_EQ(Popup(0).State(), kPopupShown);
  EXPECT_EQ(app.commands.back(), L"do_it");  // the command still ran
  Popup(0).FindById("act").RemoveAttribute("noclose");
  Click(Popup(0), "act");
  // The state changes with the click itself, but the popup is removed only when the pending
  // messages run.
  EXPECT_EQ(Popup(0).State(), kPopupClosed);
  platform::ui::RunPendingMessages();
  EXPECT_TRUE(manager.Popups().empty());
}

TEST_F(PopupModel, TheListenerHearsTheLastVerbAndTheLastClosedTimeIsStamped) {
  RecordingPopupListener listener;
  auto message = Message(8);
  message.listener = &listener;
  manager.Show(message);
  ASSERT_TRUE(RunUntil([&] { return Popup(0).State() == kPopupShown; }));
  // Sets the time of the close apart from the time the toaster came into place, so the stamp below
  // cannot match by accident. Three seconds is short of the automatic close after 30.
  clock.Advance(seconds(3));
  ASSERT_TRUE(Click(Popup(0), "close"));
  platform::ui::RunPendingMessages();
  // The one result is the verb of the button that was clicked.
  EXPECT_EQ(listener.results, std::vector<std::wstring>{L"close"});
  EXPECT_EQ(app.LastPopupClosedTick(), static_cast<std::uint64_t>(clock.Now().count()));
}

TEST_F(PopupModel, AMessageForAPopupOnItsWayOutGetsAPopupOfItsOwn) {
  QvHtm_Popup& closing = ShowAndWait(8);
  ASSERT_TRUE(Click(closing, "close"));
  // A message of this type would normally page into the open popup. That one is already closed,
  // and the text would vanish with it.
  manager.Show(Message(8, L"Later"));  // before the close ran
  platform::ui::RunPendingMessages();
  ASSERT_EQ(manager.Popups().size(), 1u);
  // The popup that is left is the new one, with its own message.
  EXPECT_EQ(Popup(0).CurrentMessage()->text, L"Later");
}

TEST_F(PopupModel, ProgressValuesShowTheirControls) {
  QvHtm_Popup& popup = ShowAndWait(4);
  // Puts the controls into the page by their ids, so the test does not depend on a progress page.
  popup.GetDocument().Body().SetInnerHtml(
      "<button id=resume></button><button id=pause></button><button id=stop></button><progress id=progress>"
      "</progress><span id=percents></span>");
  struct Row {
    std::intptr_t value;
    bool resume_hidden, pause_hidden, stop_hidden;
    const char* status;
  };
  // Negative values stand for states, the others for percent done. The rows run in turn on one
  // page, so each has to undo what the one before it hid: pause is hidden at -1 and back at 40.
  const Row rows[] = {{-1, false, true, true, "paused"},
                      {40, true, false, false, "running"},
                      {-2, true, true, true, "stopped"},
                      {100, true, true, true, "done"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    popup.NotifySubscribedElements(15, row.value);
    EXPECT_EQ(popup.FindById("resume").HasAttribute("hidden"), row.resume_hidden);
    EXPECT_EQ(popup.FindById("pause").HasAttribute("hidden"), row.pause_hidden);
    if (row.value != -1) {
      EXPECT_EQ(popup.FindById("stop").HasAttribute("hidden"), row.stop_hidden);
    }
    EXPECT_EQ(popup.GetDocument().Body().AttributeOr("progress_stat"), row.status);
  }
  // Left by the last row, whose value was 100.
  EXPECT_EQ(popup.FindById("percents").Text(), "100%");
  // Type 4 has no auto-close.
  Run(seconds(60));
  EXPECT_EQ(popup.State(), kPopupShown);
}

TEST_F(PopupModel, TheDefaultCommandMovesToTheTopPanel) {
  QvHtm_Popup& popup = ShowAndWait(8);
  const Element panel = popup.FindById("top_panel");
  popup.FindById("pin").SetAttribute("default_command", "");
  popup.ApplyDefaultCommand();
  EXPECT_EQ(panel.AttributeOr("qv_command"), "pin");
  // The command is moved and not copied, so the button no longer has it.
  EXPECT_FALSE(popup.FindById("pin").HasAttribute("qv_command"));
  // A hidden element offers no default command. Applying again must also take the earlier one off
  // the panel, or a click there would still run it.
  popup.FindById("pin").SetStyleAttribute("visibility", "hidden");
  popup.ApplyDefaultCommand();
  EXPECT_FALSE(panel.HasAttribute("qv_command"));
}

TEST_F(PopupModel, RightToLeftLanguagesGetARightToLeftBody) {
  // The language is a global that later tests share, so it is put back at the end. The checks in
  // between are non-fatal, so a failed one does not skip that.
  const std::uint16_t saved = UiLanguage;
  UiLanguage = 1025;
  QvHtm_Popup& popup = ShowAndWait(8);
  EXPECT_EQ(popup.GetDocument().Body().AttributeOr("dir"), "rtl");
  EXPECT_EQ(popup.GetDocument().Body().AttributeOr("lang"), "1025");
  UiLanguage = saved;
}

TEST_F(PopupModel, AScreenReaderAsksForTheObjectAndTheFirstAccessibleElementGetsTheFocus) {
  QvHtm_Popup& popup = ShowAndWait(8);
  // Without a screen reader nothing answers.
  platform::ui::SendMessage(popup.GetHwnd(), WM_GETOBJECT, 0, OBJID_CLIENT);
  // A role on the root element is the sign that accessible objects were made, and here there must
  // be none.
  EXPECT_FALSE(popup.GetRootElement().HasAttribute("role"));
  app.screen_reader = 1;
  app.SetScreenReaderFlag(1);
  // The message is handled before the call returns, so the results can be read without running
  // pending messages.
  platform::ui::SendMessage(popup.GetHwnd(), WM_GETOBJECT, 0, OBJID_CLIENT);
  EXPECT_EQ(popup.GetRootElement().AttributeOr("role"), "panel");
  // The page's objects are made; the first element with one (in document order) has the focus.
  ASSERT_NE(GetAccessibleObject(popup.FindById("close")), nullptr);
  EXPECT_NE(popup.FindById("prev").State() & platform::htmlkit::state::kFocus, 0u);
  // Besides the element, the window itself takes the focus, and it does so once.
  EXPECT_EQ(WindowOf(popup).focused, 1);
  // A screen reader makes toasters that take the focus.
  manager.Show(Message(2));
  EXPECT_TRUE(WindowOf(Popup(1)).options.focusable);
  // Whether a window can take the focus is settled when it is made, so the toaster opened before
  // the screen reader keeps its old setting.
  EXPECT_FALSE(WindowOf(popup).options.focusable);
}

TEST(PopupGeometry, ClampingMovesWithoutResizing) {
  const Rect area{0, 0, 100, 100};
  // The left edge at -10 moves to 0. The bottom edge at 95 + 20 = 115 is 15 too low, so y becomes
  // 80.
  EXPECT_EQ(ClampRectToWorkArea({-10, 95, 20, 20}, area), (Rect{0, 80, 20, 20}));
  // The opposite corner: the right edge at 110 brings x back to 80, and y rises from -5 to 0.
  EXPECT_EQ(ClampRectToWorkArea({90, -5, 20, 20}, area), (Rect{80, 0, 20, 20}));
  // Larger than the area: the left and top edges win.
  EXPECT_EQ(ClampRectToWorkArea({-10, -10, 200, 200}, area), (Rect{-100, -100, 200, 200}));
  EXPECT_EQ(GetPopupTypeName(12), L"warning");
  EXPECT_EQ(GetPopupTypeName(10), L"info");
}

}  // namespace
