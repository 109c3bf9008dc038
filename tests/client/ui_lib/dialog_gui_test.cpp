/*
 * Drives real dialogs on an X display with synthetic clicks and keys and checks what the window,
 * the page and the test application make of them. A test creates a dialog from a named page, waits
 * until it is shown, acts, and then polls, since results arrive through the main loop. Commands
 * and saved rectangles are read from the application object. A modal call blocks in a loop of its
 * own, so the steps to take during it are set up as GLib timers beforehand. The UI language and
 * the main window are shared state that a test has to put back.
 */
#include "client/ui_lib/acc_server.h"
#include "client/ui_lib/command.h"
#include "client/ui_lib/dom_helpers.h"
#include "client/ui_lib/qv_htm_dialog.h"
#include "client/ui_lib/qv_htm_frame.h"
#include "client/ui_lib/ui_language.h"
#include "tests/client/ui_lib/dialog_gui_fixture.h"

#include <functional>

namespace {

using namespace Veilpath::testing;
using platform::htmlkit::Element;
using platform::ui::Rect;

// Dialogs on the X display (xvfb-run), driven through XTest.
class DialogGui : public DialogGuiFixture {};

TEST_F(DialogGui, OpensAtItsContentSizeInTheMiddleOfTheWorkArea) {
  QvHtm_Dialog dialog(kDialogFrameless, nullptr);
  ASSERT_TRUE(dialog.CreateModeless(L"IDR_HTM_DIALOG_SIZED", kDialogFrameless));
  ASSERT_TRUE(Shown(dialog));
  const Rect rect = dialog.GetWindow()->WindowRect();
  EXPECT_EQ(rect.width, 320);
  EXPECT_EQ(rect.height, 180);
  const Rect work = platform::ui::WorkArea();
  // One pixel of tolerance, because an odd remainder cannot be halved: in a work area 1281 wide,
  // 961 pixels are left over, 480 on one side and 481 on the other.
  EXPECT_NEAR(rect.x, work.x + (work.width - 320) / 2, 1);
  EXPECT_NEAR(rect.y, work.y + (work.height - 180) / 2, 1);
  EXPECT_EQ(dialog.GetHwnd(), dialog.GetSafeHwnd());  // frameless: no helper window
}

TEST_F(DialogGui, RectangleIsSavedAndRestoredIntoTheWorkArea) {
  {
    QvHtm_Dialog dialog(kDialogFrameless, nullptr);
    dialog.CreateModeless(L"IDR_HTM_DIALOG_SIZED", kDialogFrameless);
    ASSERT_TRUE(Shown(dialog));
    dialog.GetWindow()->MoveWindow(Rect{100, 120, 320, 180});
    // The X server carries out a move some time later. Destroying the dialog before the new place
    // is known could save the old one.
    ASSERT_TRUE(PumpUntil([&] { return dialog.GetWindow()->WindowRect().x == 100; }));
    dialog.DestroyWindow();
  }
  // The key is built from the page's name without its "IDR_HTM_" prefix, so each page has a
  // rectangle of its own. Closing the dialog is what wrote it.
  ASSERT_TRUE(app->binary_values.contains(L"rect_v8_DIALOG_SIZED"));
  EXPECT_EQ(app->binary_values.at(L"rect_v8_DIALOG_SIZED").size(), 16u);
  {
    QvHtm_Dialog dialog(kDialogFrameless, nullptr);
    dialog.CreateModeless(L"IDR_HTM_DIALOG_SIZED", kDialogFrameless);
    ASSERT_TRUE(Shown(dialog));
    // This is a new dialog object, so the place can have come from nothing but the saved value.
    EXPECT_EQ(dialog.GetWindow()->WindowRect(), (Rect{100, 120, 320, 180}));
  }
  std::uint8_t far_away[16] = {};
  // A place such as a monitor that is no longer there would leave behind.
  StoreRectangle(Rect{5000, 5000, 320, 180}, far_away);
  app->binary_values[L"rect_v8_DIALOG_SIZED"].assign(far_away, far_away + 16);
  {
    QvHtm_Dialog dialog(kDialogFrameless, nullptr);
    dialog.CreateModeless(L"IDR_HTM_DIALOG_SIZED", kDialogFrameless);
    ASSERT_TRUE(Shown(dialog));
    const Rect work = platform::ui::WorkArea();
    // The size is kept and the window is pushed back to the nearest place that fits. With a work
    // area of 1280 by 1024 at the origin, (5000, 5000) becomes (960, 844).
    EXPECT_EQ(dialog.GetWindow()->WindowRect(), (Rect{work.Right() - 320, work.Bottom() - 180, 320, 180}));
    // With the UI-language flag set, closing writes nothing.
    app->binary_values.clear();
    // The flag is global. It is cleared again right after the close, or later dialogs would not
    // save their rectangles either.
    UiLanguageSet = true;
    dialog.DestroyWindow();
    UiLanguageSet = false;
    EXPECT_TRUE(app->binary_values.empty());
  }
}

TEST_F(DialogGui, EnterEscapeAndArrowsAct) {
  QvHtm_Dialog dialog(kDialogFrameless, nullptr);
  dialog.CreateModeless(L"IDR_HTM_DIALOG_KEYS", kDialogFrameless);
  ASSERT_TRUE(Shown(dialog));
  dialog.GetWindow()->Present();
  Pump(std::chrono::milliseconds(50));

  // The click puts the keyboard focus into the text field, so that Return has to find the default
  // button from there.
  Click(dialog, dialog.FindById("name"));
  PressKey("Return");
  ASSERT_TRUE(PumpUntil([&] { return !app->commands.empty(); }));
  EXPECT_EQ(app->commands, std::vector<std::wstring>{L"app:go"});  // the default button, from a text field

  app->commands.clear();
  // Focus is set from code because a click on the button would issue its command as well.
  dialog.FindById("first").SetState(platform::htmlkit::state::kFocus, 0);
  Pump(std::chrono::milliseconds(50));
  PressKey("Right");
  EXPECT_EQ(dialog.GetDocument().FocusElement(), dialog.FindById("second"));
  PressKey("Left");
  EXPECT_EQ(dialog.GetDocument().FocusElement(), dialog.FindById("first"));
  PressKey("Return");
  // A fixed wait, since the next check is that a command did not come, and there is no condition
  // to poll for that.
  Pump(std::chrono::milliseconds(50));
  EXPECT_EQ(std::count(app->commands.begin(), app->commands.end(), L"app:go"), 0);  // a focused button
  PressKey("F1");
  EXPECT_TRUE(PumpUntil([&] { return std::count(app->commands.begin(), app->commands.end(), L"app:help") == 1; }));

  // Escape closes an ordinary dialog, so the same key is tried with the dialog as main window and
  // then without.
  app->SetMainWindow(&dialog);
  PressKey("Escape");
  EXPECT_TRUE(dialog.GetWindow()->IsVisible());  // the main window stays
  app->SetMainWindow(nullptr);
  PressKey("Escape");
  EXPECT_TRUE(PumpUntil([&] { return !dialog.GetWindow()->IsVisible(); }));
}

TEST_F(DialogGui, ModalRunsEndWithTheCodeOfTheirVerb) {
  // "cancel" and "close" share one code, so a caller cannot tell them apart by the result.
  const std::pair<const wchar_t*, int> cases[] = {
      {L"ok", IDOK},         {L"cancel", IDCANCEL}, {L"close", IDCANCEL}, {L"abort", IDABORT},      {L"retry", IDRETRY},
      {L"ignore", IDIGNORE}, {L"yes", IDYES},       {L"no", IDNO},        {L"continue", IDCONTINUE}};
  for (const auto& [verb, code] : cases) {
    QvHtm_Dialog dialog(kDialogFrameless, nullptr);
    // A GLib callback gets a single pointer, and a lambda passed as a plain function cannot
    // capture, so dialog and verb travel in this struct. It lives until the modal call below has
    // returned.
    struct Pending {
      QvHtm_Dialog* dialog;
      const wchar_t* verb;
    } pending{&dialog, verb};
    // Scheduled before the modal call, which does not return until the dialog ends. The timer
    // fires inside that call's own loop.
    g_timeout_add(
        30,
        [](gpointer data) -> gboolean {
          auto* run = static_cast<Pending*>(data);
          QvHtm_Command command(run->verb);
          run->dialog->OnQvCommand(command);
          // The timer must fire once. Left in place it would come back with a pointer to a struct
          // that is gone in the next round.
          return G_SOURCE_REMOVE;
        },
        &pending);
    EXPECT_EQ(dialog.DoModalWithParam(L"IDR_HTM_DIALOG_KEYS"), code) << verb;
    // The run destroys the window, but the dialog object is still there and can be asked about it.
    EXPECT_FALSE(dialog.GetWindow()->IsAlive());
  }
  EXPECT_GT(app->LastPopupClosedTick(), 0u);
}

TEST_F(DialogGui, AModalRunDisablesItsOwnerAloneAndEndsWhenTheProgramQuits) {
  // The owner and a window of the program's own, apart on the screen.
  QvHtm_Dialog owner(kDialogFrameless, nullptr);
  QvHtm_Dialog other(kDialogFrameless, nullptr);
  ASSERT_TRUE(owner.CreateModeless(L"IDR_HTM_DIALOG_KEYS", kDialogFrameless));
  ASSERT_TRUE(other.CreateModeless(L"IDR_HTM_DIALOG_KEYS", kDialogFrameless));
  ASSERT_TRUE(Shown(owner) && Shown(other));
  // The windows are set apart so that neither covers the point where the other is to be clicked.
  // The move is complete when the new x is seen.
  const auto place = [](QvHtm_Dialog& dialog, int x, int y) {
    Rect rect = dialog.GetWindow()->WindowRect();
    rect.x = x;
    rect.y = y;
    dialog.GetWindow()->MoveWindow(rect);
    return PumpUntil([&] { return dialog.GetWindow()->WindowRect().x == x; });
  };
  ASSERT_TRUE(place(owner, 20, 20));
  ASSERT_TRUE(place(other, 20, 700));

  // Lets a capturing function run from a GLib timer: the object is the timer's data, so it has to
  // live until the timer has fired or been removed.
  struct During {
    std::function<void()> steps;
    static gboolean Run(gpointer data) {
      static_cast<During*>(data)->steps();
      return G_SOURCE_REMOVE;
    }
  } during{[&] {
    EXPECT_FALSE(owner.IsWindowEnabled());
    EXPECT_TRUE(other.IsWindowEnabled());
    // The owner is clicked first. Had it taken the click, its command would stand in the list
    // ahead of "app:second".
    Click(owner, owner.FindById("first"));
    Click(other, other.FindById("second"));
    EXPECT_TRUE(PumpUntil([&] { return !app->commands.empty(); }));
    EXPECT_EQ(app->commands, std::vector<std::wstring>{L"app:second"})
        << "the other window took its click, the owner none";
    platform::ui::PostQuitMessage(0);
  }};
  // A modal run on the sized page; should the quit not end it, it still ends
  // (and the test fails) rather than hangs.
  const auto run_modal = [](WndBase* parent) {
    QvHtm_Dialog modal(kDialogFrameless, parent);
    During safety{[&] { modal.EndDialog(IDCANCEL); }};
    // The timer points to locals of this function and so must not outlast the call.
    const guint safety_source = g_timeout_add(10000, &During::Run, &safety);
    const int code = modal.DoModalWithParam(L"IDR_HTM_DIALOG_SIZED");
    // IDCANCEL means that the safety timer fired and removed itself, and GLib complains when a
    // source that is gone is removed again. With any other code it is still waiting and has to be
    // taken out.
    if (code != IDCANCEL) g_source_remove(safety_source);
    return code;
  };
  g_timeout_add(100, &During::Run, &during);
  EXPECT_EQ(run_modal(&owner), platform::ui::kModalEndedByQuit);
  EXPECT_TRUE(owner.IsWindowEnabled());
  // The quit stays for the main loop, and ends at once a run that begins meanwhile.
  EXPECT_EQ(run_modal(nullptr), platform::ui::kModalEndedByQuit);
  // False is how PumpMessage tells of the quit, which both runs above left for the main loop.
  EXPECT_FALSE(platform::ui::PumpMessage());

  // Without a parent the program's main window is the owner.
  app->SetMainWindow(&owner);
  // The same check as before, but the dialog gets no parent, so the disabled window has to be
  // found through the application.
  During parentless{[&] {
    EXPECT_FALSE(owner.IsWindowEnabled());
    EXPECT_TRUE(other.IsWindowEnabled());
    platform::ui::PostQuitMessage(0);
  }};
  g_timeout_add(100, &During::Run, &parentless);
  EXPECT_EQ(run_modal(nullptr), platform::ui::kModalEndedByQuit);
  EXPECT_FALSE(platform::ui::PumpMessage());
  // The application belongs to the fixture and outlives the local owner, so it must not keep the
  // pointer.
  app->SetMainWindow(nullptr);
}

TEST_F(DialogGui, HitTestOfAFramelessResizableDialog) {
  QvHtm_Dialog dialog(kDialogFrameless | kDialogResizable, nullptr);
  dialog.CreateModeless(L"IDR_HTM_DIALOG_CAPTION", kDialogFrameless | kDialogResizable);
  ASSERT_TRUE(Shown(dialog));
  const Rect rect = dialog.GetWindow()->WindowRect();
  // Asks the window as the system would for a pointer at this place on the screen, with both
  // coordinates packed into one parameter.
  const auto hit = [&](int x, int y) {
    return platform::ui::SendMessage(dialog.GetSafeHwnd(), platform::ui::message::kNcHitTest, 0,
                                     platform::ui::MakePointParam(x, y));
  };
  const auto [caption_x, caption_y] = ScreenPoint(dialog, dialog.FindById("caption"));
  const auto [close_x, close_y] = ScreenPoint(dialog, dialog.FindById("close"));
  const auto [content_x, content_y] = ScreenPoint(dialog, dialog.FindById("dlg_content"));
  EXPECT_EQ(hit(caption_x - 100, caption_y), platform::ui::hit::kCaption);
  // The button must answer as client area; as caption, a press on it would count as a grip on the
  // window rather than a click.
  EXPECT_EQ(hit(close_x, close_y), platform::ui::hit::kClient);
  EXPECT_EQ(hit(content_x, content_y), platform::ui::hit::kClient);
  // A frameless window has no border from outside, so a strip along the inside of its edges serves
  // for resizing. Two pixels from both the left and the top edge is a corner, not one of the two
  // sides.
  EXPECT_EQ(hit(rect.x + 2, rect.y + 2), platform::ui::hit::kTopLeft);
  EXPECT_EQ(hit(rect.Right() - 2, rect.y + 100), platform::ui::hit::kRight);
  EXPECT_EQ(hit(rect.x + 100, rect.Bottom() - 3), platform::ui::hit::kBottom);
}

TEST_F(DialogGui, LoadPageSwitchesTheContentOfAFrame) {
  FakeConfigFactory factory;
  app->factory = &factory;
  QvHtm_Frame frame(0, nullptr);
  ASSERT_TRUE(frame.CreateModeless(L"IDR_HTM_FRAME", 0));
  ASSERT_TRUE(Shown(frame));
  EXPECT_NE(frame.GetHwnd(), frame.GetSafeHwnd());  // framed: the page is in a helper window
  // Looked up anew on each call, because loading a page gives the frame another document and a
  // kept pointer would go stale.
  const auto contents = [&] { return frame.FindById("contents").FrameDocument(); };
  Click(frame, frame.GetRootElement().SelectFirst("[qv_command='load_page:page_a']"));
  // Each page is known by an element of its own, so "b_check" cannot be found while page_a is
  // still in the frame.
  ASSERT_TRUE(PumpUntil([&] { return contents() != nullptr && contents()->Root().SelectFirst("#a_check"); }));
  Click(frame, frame.GetRootElement().SelectFirst("[qv_command='load_page:page_b']"));
  ASSERT_TRUE(PumpUntil([&] { return contents() != nullptr && contents()->Root().SelectFirst("#b_check"); }));
  EXPECT_EQ(*frame.ContentsPage(), L"page_b");
}

// A user's session in a modal frame: a content page, a condition that follows
// a bound check box, and OK that saves the binding and ends the run.
TEST_F(DialogGui, AModalFrameRunsCommandsConditionsAndBindings) {
  FakeConfigFactory factory;
  // Starts as false, so the true found at the end can be told from the initial value.
  factory.store[L"veilpath/Settings/A"] = platform::htmlkit::Value(false);
  app->factory = &factory;
  QvHtm_Frame frame(0, nullptr);
  // Carries the findings out of the timer callback, so that they can be checked once the modal run
  // has ended.
  struct Session {
    QvHtm_Frame* frame;
    bool hidden_before = false;
    bool shown_after = false;
  } session{&frame};
  g_timeout_add(
      50,
      [](gpointer data) -> gboolean {
        auto& run = *static_cast<Session*>(data);
        QvHtm_Frame& window = *run.frame;
        // Gives an empty element, which tests as false, until the content page is there; this
        // makes it usable as a condition to poll.
        const auto check = [&] {
          const platform::htmlkit::Document* contents = window.FindById("contents").FrameDocument();
          return contents != nullptr ? contents->Root().SelectFirst("#a_check") : Element();
        };
        const auto hint_shown = [&] { return window.FindById("a_hint").GetStyleAttribute("visibility") != "collapse"; };
        if (!Shown(window)) return G_SOURCE_REMOVE;
        Click(window, window.GetRootElement().SelectFirst("[qv_command='load_page:page_a']"));
        if (!PumpUntil([&] { return static_cast<bool>(check()); })) return G_SOURCE_REMOVE;
        // Taken before the click. Without it, a hint that is shown all the time would pass the
        // later check.
        run.hidden_before = !hint_shown();
        Click(window, check());
        run.shown_after = PumpUntil(hint_shown, std::chrono::milliseconds(1000));
        Click(window, window.FindById("ok_button"));
        return G_SOURCE_REMOVE;
      },
      &session);
  EXPECT_EQ(frame.DoModalWithParam(L"IDR_HTM_FRAME"), IDOK);
  EXPECT_TRUE(session.hidden_before);
  EXPECT_TRUE(session.shown_after);
  // The loop below would pass on an empty list, so it is first made certain that something was
  // saved.
  ASSERT_FALSE(factory.saved.empty());
  for (const auto& key : factory.saved) EXPECT_EQ(key, L"veilpath/Settings/A");
  // The value went from false to true through the click on the check box, and OK wrote it back.
  EXPECT_EQ(factory.store.at(L"veilpath/Settings/A"), platform::htmlkit::Value(true));
  EXPECT_FALSE(frame.GetWindow()->IsAlive());
}

TEST_F(DialogGui, AChildPageWidgetGetsItsOwnWindow) {
  QvHtm_Dialog dialog(kDialogFrameless, nullptr);
  dialog.CreateModeless(L"IDR_HTM_DIALOG_CHILD", kDialogFrameless);
  ASSERT_TRUE(Shown(dialog));
  const Element widget = dialog.FindById("child");
  // The child's window may come later than the dialog's own, so it is polled for; 0 means there is
  // none yet.
  ASSERT_TRUE(PumpUntil([&] { return GetChildWindow(widget) != 0; }));
  auto* child = dynamic_cast<QvHtm_Base*>(app->FindHostByWindow(GetChildWindow(widget)));
  ASSERT_NE(child, nullptr);
  EXPECT_TRUE(child->FindById("a_check"));
  // The child is a host of its own with its own page name, and its elements are found through it.
  EXPECT_EQ(child->PageName(), L"IDR_HTM_PAGE_A");
  EXPECT_NE(dialog.GetView()->ChildOf(widget), nullptr);
}

TEST_F(DialogGui, PagesOfTheTableAreLocalisedAndMirroredFor1037) {
  // The language is global to the process, so it is kept here and put back at the end for the
  // tests that follow.
  const std::uint16_t language = UiLanguage;
  UiLanguage = 1037;
  UiLanguageSet = true;
  {
    QvHtm_Dialog dialog(0, nullptr);
    dialog.CreateModeless(L"IDR_HTM_DIALOG_LOCALISED", 0);
    ASSERT_TRUE(Shown(dialog));
    const Element root = dialog.GetRootElement();
    EXPECT_EQ(root.AttributeOr("dir"), "rtl");
    EXPECT_EQ(root.AttributeOr("lang"), "1037");
    EXPECT_EQ(dialog.FindById("title").Text(), "Shesh-esre");
    EXPECT_EQ(dialog.FindById("note").InnerHtml(), "Only <b>English</b>");  // English where Hebrew has none
    // The 12px stand on the right and nothing on the left, so the two sides have been swapped
    // rather than the margin copied to both.
    EXPECT_EQ(dialog.FindById("note").ComputedStyle("margin-right"), std::optional<std::string>("12px"));
    EXPECT_EQ(dialog.FindById("note").ComputedStyle("margin-left").value_or("0"), "0");
    // The window's title is the localised text too, the same as that of the page's "title"
    // element.
    EXPECT_EQ(gtk_window_get_title(GTK_WINDOW(dialog.GetWindow()->Widget())), std::string("Shesh-esre"));
  }
  UiLanguage = language;
  UiLanguageSet = false;
}

TEST_F(DialogGui, AltWithAnAccessKeyClicksItsButton) {
  QvHtm_Dialog dialog(kDialogFrameless, nullptr);
  ASSERT_TRUE(dialog.CreateModeless(L"IDR_HTM_DIALOG_ACCESS_KEYS", kDialogFrameless));
  ASSERT_TRUE(Shown(dialog));
  dialog.GetWindow()->Present();
  // Key presses go to the window that has the keyboard, so the test waits until this one is
  // active.
  ASSERT_TRUE(PumpUntil([&] { return dialog.GetWindow()->IsActive(); }));
  // No click first: the shown window's page has the keyboard.
  PressKeyWith({"Alt_L"}, "o");
  // Compares the whole list, so a key press that issued the command twice would fail as well.
  EXPECT_TRUE(PumpUntil([&] { return app->commands == std::vector<std::wstring>{L"app:open"}; }));
  EXPECT_EQ(dialog.FindById("options").AttributeOr("accesskey"), "P");
  PressKeyWith({"Alt_L"}, "c");
  // The list was not cleared in between: the size of 2 shows that the second key press added one
  // command and did not repeat the first.
  EXPECT_TRUE(PumpUntil([&] { return app->commands.size() == 2 && app->commands.back() == L"app:close_it"; }));
  // Without a screen reader GTK's own requests make no accessible objects.
  EXPECT_EQ(AccServer::LiveCount(), 0u);
}

}  // namespace
