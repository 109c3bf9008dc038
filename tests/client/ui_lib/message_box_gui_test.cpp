// The library's message box on the client's own page, on the X display.
#include "client/ui_lib/command.h"
#include "client/ui_lib/qv_htm_message_box.h"
#include "platform/ui/top_level_windows.h"
#include "tests/client/ui_lib/dialog_gui_fixture.h"

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace Veilpath::testing;
using platform::htmlkit::Element;

// One window of another program covering the whole screen, in front.
class CoveringScreen final : public platform::ui::TopLevelWindows {
 public:
  platform::ui::TopLevelId Desktop() override { return 1; }
  std::vector<platform::ui::TopLevelId> StackingOrder() override { return {2}; }
  platform::ui::TopLevelId Foreground() override { return 2; }
  std::optional<Facts> Describe(platform::ui::TopLevelId window) override {
    // The same rectangle serves as the window's and as its monitor's, so the window covers its
    // monitor exactly.
    const platform::ui::Rect screen{0, 0, 1280, 1024};
    if (window != 2) return std::nullopt;
    return Facts{screen, screen, true, false};
  }
  // Comparing ids is enough here, as window 2 is the only one described; the message box under
  // test counts as another program's.
  bool SameProgram(platform::ui::TopLevelId first, platform::ui::TopLevelId second) override { return first == second; }
  std::vector<platform::ui::TopLevelId> Owners(platform::ui::TopLevelId) override { return {}; }
};

// Runs each box in its real modal loop. Since that loop blocks the test, everything done to an
// open box happens in a timer callback that the loop itself dispatches, and results are carried
// out through captured variables.
class MessageBoxGui : public DialogGuiFixture {
 protected:
  // Runs the box modally; `act` runs once it is on the screen.
  static int RunBox(QvHtm_MessageBox& box, std::function<void(QvHtm_MessageBox&)> act) {
    // Lives on this function's stack while the timer holds a bare pointer to it. That works
    // because the modal call below returns only once the box has ended, and the callback has to
    // end the box.
    struct Pending {
      QvHtm_MessageBox* box;
      std::function<void(QvHtm_MessageBox&)> act;
    } pending{&box, std::move(act)};
    // Must be set before the modal call, which doesn't return until the box is closed.
    g_timeout_add(
        20,
        [](gpointer data) -> gboolean {
          auto* run = static_cast<Pending*>(data);
          // The box may not be on the screen at the first tick, so the timer tries again every 20
          // ms until it is.
          if (!Shown(*run->box)) return G_SOURCE_CONTINUE;
          run->act(*run->box);
          // Removing the source here makes the action run once, even if the loop turns again
          // before the box is gone.
          return G_SOURCE_REMOVE;
        },
        &pending);
    return box.DoModalWithParam(L"IDR_HTM_MESSAGEBOX");
  }
  static std::vector<std::string> ShownButtons(QvHtm_MessageBox& box) {
    std::vector<std::string> ids;
    // Buttons the style doesn't use carry the hidden attribute. The rest come in document order,
    // so a retry and cancel box yields cancel before retry.
    for (const Element& button : box.FindById("dlg_bottom").Select("button:not([hidden])")) {
      ids.push_back(button.AttributeOr("id"));
    }
    return ids;
  }
  static void Screenshot(QvHtm_MessageBox& box, std::string_view name) {
    const platform::ui::Rect rect = box.GetWindow()->WindowRect();
    SaveScreenshot(name, rect.x, rect.y, rect.width, rect.height);
  }
};

TEST_F(MessageBoxGui, EachStyleShowsItsButtonsAndIconAndEndsWithEachButtonsCode) {
  struct StyleCase {
    std::uint32_t style;
    std::vector<std::string> buttons;  // in the page's order
    const char* icon;                  // null: none set
  };
  // The 0x50 row expects no icon, and the 0x0F row expects a lone ok button, so values outside the
  // named styles still give a usable box.
  const StyleCase cases[] = {
      {MB_OK, {"ok"}, nullptr},
      {MB_OKCANCEL | MB_ICONERROR, {"ok", "cancel"}, "error"},
      {MB_ABORTRETRYIGNORE | MB_ICONWARNING, {"abort", "retry", "ignore"}, "warning"},
      {MB_YESNOCANCEL | MB_ICONINFORMATION, {"yes", "no", "cancel"}, "info"},
      {MB_YESNO | MB_ICONQUESTION, {"yes", "no"}, "question"},
      {MB_RETRYCANCEL | 0x50, {"cancel", "retry"}, nullptr},
      {MB_CANCELTRYCONTINUE, {"cancel", "retry", "continue"}, nullptr},
      {0x0F, {"ok"}, nullptr},
  };
  for (const StyleCase& style_case : cases) {
    // A click ends the box, so every button needs a fresh one. The expected code comes from
    // MessageBoxButtons itself: this proves that the page agrees with that table, not that the
    // table's values are right.
    for (const MessageBoxButton& button : MessageBoxButtons(style_case.style)) {
      QvHtm_MessageBox box(L"Title\tSomething happened.", style_case.style, nullptr);
      // These are filled while the box is open and compared after it has ended, so a failed check
      // can't leave the box standing.
      std::vector<std::string> shown;
      std::optional<std::string> icon;
      std::string default_button;
      const int result = RunBox(box, [&](QvHtm_MessageBox& open) {
        shown = ShownButtons(open);
        icon = open.FindById("image").GetAttribute("icon");
        default_button = open.FindById("dlg_bottom").SelectFirst("[default_button]").AttributeOr("id");
        // The same box opens once per button, so tying the picture to one button takes it only
        // once.
        if (style_case.style == (MB_YESNO | MB_ICONQUESTION) && button.id == "yes")
          Screenshot(open, "message_box_yes_no");
        if (style_case.style == (MB_ABORTRETRYIGNORE | MB_ICONWARNING) && button.id == "abort") {
          Screenshot(open, "message_box_abort_retry_ignore");
        }
        open.FindById(button.id).Click();
      });
      EXPECT_EQ(result, button.result) << style_case.style << " " << button.id;
      EXPECT_EQ(shown, style_case.buttons) << style_case.style;
      // A missing icon attribute and an empty one both compare as an empty string here.
      EXPECT_EQ(icon.value_or(""), style_case.icon != nullptr ? style_case.icon : "");
      // The default is the first button shown, whatever it means: for MB_RETRYCANCEL that is
      // cancel, not retry.
      EXPECT_EQ(default_button, style_case.buttons.front());
    }
  }
}

TEST_F(MessageBoxGui, ReturnClicksTheFirstShownButtonAndTheTitleComesBeforeTheTab) {
  QvHtm_MessageBox box(L"Connection\tThe tunnel is down.", MB_YESNO | MB_ICONQUESTION, nullptr);
  std::string caption;
  std::string text;
  const int result = RunBox(box, [&](QvHtm_MessageBox& open) {
    caption = open.FindById("title").Text();
    text = open.FindById("text").Text();
    PressKey("Return");
  });
  EXPECT_EQ(result, IDYES);
  EXPECT_EQ(caption, "Connection");
  EXPECT_EQ(text, "The tunnel is down.");
  // The title split off the text is also stored in the box's own member, where a caller can read
  // it after the run.
  EXPECT_EQ(box.title, L"Connection");

  // With a title already given the text isn't split, so the tab and the word before it stay in the
  // body.
  QvHtm_MessageBox titled(L"Only\ttext", MB_OK, nullptr);
  titled.title = L"Given";
  RunBox(titled, [&](QvHtm_MessageBox& open) {
    caption = open.FindById("title").Text();
    text = open.FindById("text").Text();
    open.FindById("ok").Click();
  });
  EXPECT_EQ(caption, "Given");
  EXPECT_EQ(text, "Only\ttext");
}

TEST_F(MessageBoxGui, ALongLineWrapsAt300PixelsAndAShortOneKeepsItsWidth) {
  struct WrapCase {
    const wchar_t* text;
    bool wraps;
  };
  const WrapCase cases[] = {
      {L"Short.", false},
      {L"This line of text is much longer than three hundred pixels and so it has to be wrapped.", true},
  };
  for (const WrapCase& wrap_case : cases) {
    QvHtm_MessageBox box(wrap_case.text, MB_OK | MB_ICONINFORMATION, nullptr);
    std::optional<platform::htmlkit::Rect> wrapper_box;
    std::string style;
    platform::ui::Rect window;
    RunBox(box, [&](QvHtm_MessageBox& open) {
      // The layout box and the window rectangle have to be read while the page is open, so the
      // callback copies them out before it clicks.
      const Element wrapper = open.FindById("text_wrapper");
      style = wrapper.AttributeOr("style");
      wrapper_box = open.GetView()->GetView().Box(wrapper);
      window = open.GetWindow()->WindowRect();
      if (wrap_case.wraps) Screenshot(open, "message_box_wrapped");
      open.FindById("ok").Click();
    });
    ASSERT_TRUE(wrapper_box.has_value());
    if (wrap_case.wraps) {
      // The style is compared as an exact string, trailing space included, so a change to how the
      // page code writes it shows up here.
      EXPECT_EQ(style, "width:300px; ");
      EXPECT_EQ(wrapper_box->width, 300);
      EXPECT_GT(wrapper_box->height, 20);  // more than one line
    } else {
      // A short text gets no fixed width; forbidding line breaks lets the wrapper shrink to the
      // words, well below the 300 pixels of a wrapped one.
      EXPECT_EQ(style, "white-space:nowrap;");
      EXPECT_LT(wrapper_box->width, 100);
    }
    // The window is as large as its content and in the middle of the work area.
    const platform::ui::Rect work = platform::ui::WorkArea();
    // Half of the free space goes on each side: with 1280 pixels of work area and a window of 400,
    // x is 440 from the area's left edge. The tolerance of one pixel covers an odd remainder lost
    // in the division.
    EXPECT_NEAR(window.x, work.x + (work.width - window.width) / 2, 1);
    EXPECT_NEAR(window.y, work.y + (work.height - window.height) / 2, 1);
  }
}

// Text that would make the box taller or wider than the work area (120 lines;
// one word of 400 characters) scrolls or breaks inside the box: the window
// stays within the work area and its buttons on the screen.
TEST_F(MessageBoxGui, AHugeTextStaysInsideTheWorkAreaWithItsButtonsOnTheScreen) {
  std::wstring lines;
  for (int i = 1; i <= 120; ++i) lines += L"Line " + std::to_wstring(i) + L" of the report.\n";
  struct HugeCase {
    const char* name;
    std::wstring text;
    bool scrolls;
  };
  // The two rows fail in different directions. Many lines overflow downwards and must scroll,
  // while the long word overflows sideways and has to be broken, after which it fits without
  // scrolling.
  const HugeCase cases[] = {
      {"message_box_many_lines", lines, true},
      {"message_box_long_word", L"Server\t" + std::wstring(400, L'x'), false},
  };
  const platform::ui::Rect work = platform::ui::WorkArea();
  for (const HugeCase& huge : cases) {
    SCOPED_TRACE(huge.name);
    QvHtm_MessageBox box(huge.text, MB_OKCANCEL | MB_ICONWARNING, nullptr);
    platform::ui::Rect window;
    std::optional<platform::htmlkit::Rect> ok;
    std::optional<platform::htmlkit::Rect> wrapper;
    int scroll_height = 0;
    RunBox(box, [&](QvHtm_MessageBox& open) {
      // Gives the loop 100 ms before anything is measured, so that a resize still under way can
      // finish.
      Pump(std::chrono::milliseconds(100));
      window = open.GetWindow()->WindowRect();
      // Holds the box of the cancel button, the last one in the page's order for this style.
      ok = open.GetView()->GetView().Box(open.FindById("cancel"));
      const Element text_wrapper = open.FindById("text_wrapper");
      wrapper = open.GetView()->GetView().Box(text_wrapper);
      // Asks for far more than the text could need, so the position stops at the end of the
      // content. It stays 0 when everything fits, which makes a positive value the sign of a
      // scrolling wrapper.
      open.GetView()->GetView().ScrollBy(text_wrapper, 0, 100000);
      scroll_height = text_wrapper.ScrollY();
      Screenshot(open, huge.name);
      open.FindById("ok").Click();
    });
    EXPECT_GE(window.x, work.x);
    EXPECT_GE(window.y, work.y);
    EXPECT_LE(window.x + window.width, work.x + work.width);
    EXPECT_LE(window.y + window.height, work.y + work.height);
    ASSERT_TRUE(ok.has_value());
    // The button's box is measured within the page, so it is compared with the window's size and
    // not with its position on the screen.
    EXPECT_LE(ok->x + ok->width, window.width) << "the button inside the window";
    EXPECT_LE(ok->y + ok->height, window.height);
    ASSERT_TRUE(wrapper.has_value());
    // The wrapper may exceed the wrap width by at most 20 pixels.
    EXPECT_LE(wrapper->width, QvHtm_MessageBox::kWrapWidth + 20);
    EXPECT_EQ(scroll_height > 0, huge.scrolls) << "the text scrolls inside the box";
  }
}

// Keys alone, no click first: Alt with a button's key, or Alt pressed and
// released and then the key, end the box with that button.
TEST_F(MessageBoxGui, AltWithAButtonsKeyEndsTheBoxWithoutAClick) {
  QvHtm_MessageBox question(L"Disconnect\tThe tunnel will close.", MB_YESNO | MB_ICONQUESTION, nullptr);
  // The callback sends keys only and never touches the page, so the box must react without an
  // element having been clicked or focused by the test.
  EXPECT_EQ(RunBox(question, [](QvHtm_MessageBox&) { PressKeyWith({"Alt_L"}, "n"); }), IDNO);
  QvHtm_MessageBox failed(L"Connection failed\tThe server could not be reached.\nTry again later.",
                          MB_OKCANCEL | MB_ICONERROR, nullptr);
  EXPECT_EQ(RunBox(failed,
                   [](QvHtm_MessageBox&) {
                     // Alt goes down and up by itself before the letter follows as a separate key
                     // press, unlike the combined press above.
                     PressKey("Alt_L");
                     PressKey("c");
                   }),
            IDCANCEL);
}

TEST_F(MessageBoxGui, MarkupInTheTextIsShownAsTextAndLineFeedsBreak) {
  QvHtm_MessageBox box(L"<b>bold</b> & <img src=x>\nsecond line", MB_OK, nullptr);
  std::string text;
  std::size_t bold = 0;
  std::size_t breaks = 0;
  std::size_t images = 0;
  RunBox(box, [&](QvHtm_MessageBox& open) {
    const Element element = open.FindById("text");
    // Reading the text back gives the typed characters, while the element counts show whether the
    // parser made real elements of them.
    text = element.Text();
    bold = element.Select("b").size();
    images = element.Select("img").size();
    breaks = element.Select("br").size();
    open.FindById("ok").Click();
  });
  // A line break adds nothing to the text, so the two lines join without a gap; the break itself
  // is counted separately below.
  EXPECT_EQ(text, "<b>bold</b> & <img src=x>second line");
  EXPECT_EQ(bold, 0u);
  EXPECT_EQ(images, 0u);
  EXPECT_EQ(breaks, 1u);
}

TEST_F(MessageBoxGui, AFullScreenWindowInFrontKeepsTheBoxBehindIt) {
  struct FrontCase {
    bool full_screen;
    bool keep_above;
  };
  // The order matters: the covering screen stays set on the app once it is installed, so the row
  // without it has to run first.
  for (const FrontCase& front : {FrontCase{false, true}, FrontCase{true, false}}) {
    if (front.full_screen) app->SetTopLevelWindows(std::make_shared<CoveringScreen>());
    QvHtm_MessageBox box(L"Text", MB_OK | MB_SYSTEMMODAL, nullptr);
    // Starts as the opposite of what the row expects, so the check also fails if the callback
    // never ran.
    bool above = !front.keep_above;
    RunBox(box, [&](QvHtm_MessageBox& open) {
      above = open.GetWindow()->IsKeepAbove();
      open.FindById("ok").Click();
    });
    EXPECT_EQ(above, front.keep_above) << front.full_screen;
  }
}

TEST_F(MessageBoxGui, WithoutThePageThePlainBoxGetsTextAndStyle) {
  // A resource module with nothing in it, so the box's page can't be found and the plain function
  // is used instead.
  const kzr::common_ui::ResourceModule empty({}, {});
  std::vector<std::pair<std::wstring, std::uint32_t>> plain;
  // Stands in for the plain box without opening one. It answers IDRETRY, so the test can see that
  // its return value is passed through.
  const PlainMessageBox record = [&](WndBase*, const std::wstring& text, std::uint32_t style) {
    plain.emplace_back(text, style);
    return IDRETRY;
  };
  EXPECT_EQ(ShowHtmlMessageBox(L"No page", MB_RETRYCANCEL, nullptr, &empty, record), IDRETRY);
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0], (std::pair<std::wstring, std::uint32_t>{L"No page", MB_RETRYCANCEL}));

  // With the page the HTML box answers and the plain one is not asked.
  struct Pressing {
    static gboolean PressReturn(gpointer) {
      PressKey("Return");
      return G_SOURCE_REMOVE;
    }
  };
  // The box is created inside Show(), which leaves the test no object to poll, so the key is sent
  // after a fixed 400 ms.
  g_timeout_add(400, &Pressing::PressReturn, nullptr);
  QvHtmlMessageBox library_box(nullptr, record);
  EXPECT_EQ(library_box.Show(0, L"With page", MB_OKCANCEL), IDOK);
  // Still the one entry from the first half, so the recorder wasn't called again.
  EXPECT_EQ(plain.size(), 1u);
}

// The quit message (the session's end) ends a box as closing it does, the
// page's (Cancel, and never the plain box in its place) and the plain one,
// and stays for the main loop. The plain box holds its owner alone, as the
// page's does: the owner is disabled, and another window of the program
// takes a click meanwhile (no grab of GTK's).
TEST_F(MessageBoxGui, TheQuitEndsEitherBoxAndThePlainOneHoldsItsOwnerAlone) {
  QvHtm_Dialog owner(kDialogFrameless, nullptr);
  QvHtm_Dialog other(kDialogFrameless, nullptr);
  // Apart on the screen: a box over its owner does not cover the other.
  const auto open = [](QvHtm_Dialog& dialog, const std::string& command, int y) {
    dialog.inline_html =
        "<html><body style='width:240px'><button id=press qv_command='" + command + "'>Press</button></body></html>";
    if (!dialog.CreateModeless(L"", kDialogFrameless) || !Shown(dialog)) return false;
    platform::ui::Rect rect = dialog.GetWindow()->WindowRect();
    rect.x = 20;
    rect.y = y;
    dialog.GetWindow()->MoveWindow(rect);
    // Moving a window takes effect later, so the helper waits until the new position is reported;
    // a click sent earlier could land at the old place.
    return PumpUntil([&] { return dialog.GetWindow()->WindowRect().y == y; });
  };
  ASSERT_TRUE(open(owner, "app:owner", 20));
  ASSERT_TRUE(open(other, "app:other", 700));
  int plain_asked = 0;
  // Counts the request and then opens the real plain box, so the quit is tried on an actual GTK
  // dialog.
  const PlainMessageBox plain = [&](WndBase* parent, const std::wstring& text, std::uint32_t style) {
    ++plain_asked;
    return ShowPlainMessageBox(parent, text, style);
  };
  const kzr::common_ui::ResourceModule no_page({}, {});
  struct QuitCase {
    const char* name;
    // Null uses the default resources, where the page is found; the empty module forces the plain
    // box.
    kzr::common_ui::ModuleHandle module;
    std::uint32_t style;
    int answer;
  };
  // With OK alone the two boxes differ: the page answers IDCANCEL when it is ended by the quit,
  // but the plain one answers IDOK.
  const QuitCase cases[] = {
      {"page", nullptr, MB_OKCANCEL, IDCANCEL},           {"page, OK alone", nullptr, MB_OK, IDCANCEL},
      {"plain", &no_page, MB_OKCANCEL, IDCANCEL},         {"plain, OK alone", &no_page, MB_OK, IDOK},
      {"plain, yes or no", &no_page, MB_YESNO, IDCANCEL},
  };
  for (const QuitCase& quit : cases) {
    SCOPED_TRACE(quit.name);
    plain_asked = 0;
    app->commands.clear();
    // Kept on the stack for the polling timer, like the data in RunBox. The flag tells afterwards
    // whether the steps ran and, with them, whether the timer has removed itself.
    struct During {
      std::function<void()> steps;
      bool ran = false;
    } during{[&] {
      // Checked while the box is open: its owner must refuse input, while the unrelated window
      // stays usable.
      EXPECT_FALSE(owner.IsWindowEnabled());
      EXPECT_TRUE(other.IsWindowEnabled());
      Click(other, other.FindById("press"));
      // The click is handled by the loop, so the command has to arrive before the quit is posted;
      // otherwise the quit could end the box first.
      EXPECT_TRUE(PumpUntil([&] { return !app->commands.empty(); }));
      EXPECT_EQ(app->commands, std::vector<std::wstring>{L"app:other"}) << "the other window took its click";
      platform::ui::PostQuitMessage(0);
    }};
    const guint look = g_timeout_add(
        30,
        [](gpointer data) -> gboolean {
          auto& run = *static_cast<During*>(data);
          // Either kind of box is found by its title, as ShowHtmlMessageBox gives out no object
          // while it runs.
          if (!MessageBoxShown("Quit")) return G_SOURCE_CONTINUE;
          run.ran = true;
          run.steps();
          return G_SOURCE_REMOVE;
        },
        &during);
    // Should the quit not end a box, it still ends (and the test fails) rather than hangs.
    const guint safety = g_timeout_add(
        10000,
        [](gpointer) -> gboolean {
          GList* windows = gtk_window_list_toplevels();
          for (GList* item = windows; item != nullptr; item = item->next) {
            // IDRETRY is an answer that no row expects, so a dialog ended this way fails the
            // comparison below.
            if (GTK_IS_MESSAGE_DIALOG(item->data)) gtk_dialog_response(GTK_DIALOG(item->data), IDRETRY);
          }
          // Frees the list alone; the windows in it belong to GTK.
          g_list_free(windows);
          // The source stays alive after firing, so the removal after the box always has a valid
          // id.
          return G_SOURCE_CONTINUE;
        },
        nullptr);
    const int answer = ShowHtmlMessageBox(L"Quit\tThe program quits.", quit.style, &owner, quit.module, plain);
    g_source_remove(safety);
    // Once the steps have run, the source is already gone and GLib would complain about its id. If
    // they haven't, it must go now, as it still points to this row's stack data.
    if (!during.ran) g_source_remove(look);
    EXPECT_TRUE(during.ran);
    EXPECT_EQ(answer, quit.answer);
    EXPECT_EQ(plain_asked, quit.module == nullptr ? 0 : 1);
    EXPECT_FALSE(MessageBoxShown("Quit"));
    EXPECT_TRUE(owner.IsWindowEnabled());
    EXPECT_FALSE(platform::ui::PumpMessage()) << "the quit stays for the main loop";
  }
}

// Opens the real GTK dialog for each style and inspects it from a timer, since the call blocks
// until someone answers.
TEST_F(MessageBoxGui, ThePlainBoxHasTheSameButtonsLabelsAndAnswers) {
  struct PlainCase {
    std::uint32_t style;
    std::vector<std::string> labels;
    int respond;  // the button pressed
    GtkMessageType type;
  };
  const PlainCase cases[] = {
      {MB_OK, {"OK"}, IDOK, GTK_MESSAGE_OTHER},
      {MB_YESNOCANCEL | MB_ICONWARNING, {"Yes", "No", "Cancel"}, IDNO, GTK_MESSAGE_WARNING},
      {MB_CANCELTRYCONTINUE | MB_ICONERROR, {"Cancel", "Retry", "Continue"}, IDCONTINUE, GTK_MESSAGE_ERROR},
  };
  for (const PlainCase& plain : cases) {
    struct Seen {
      const PlainCase* plain;
      std::vector<std::string> labels;
      GtkMessageType type = GTK_MESSAGE_OTHER;
      bool found = false;
    } seen{&plain, {}, GTK_MESSAGE_OTHER, false};
    g_timeout_add(
        30,
        [](gpointer data) -> gboolean {
          auto* run = static_cast<Seen*>(data);
          GList* windows = gtk_window_list_toplevels();
          GtkWidget* box = nullptr;
          // The dialog is created inside the blocking call, so it has to be looked up among all
          // top-level windows; a hidden one is passed over.
          for (GList* at = windows; at != nullptr; at = at->next) {
            if (GTK_IS_MESSAGE_DIALOG(at->data) && gtk_widget_get_visible(GTK_WIDGET(at->data))) {
              box = GTK_WIDGET(at->data);
            }
          }
          g_list_free(windows);
          if (box == nullptr) return G_SOURCE_CONTINUE;
          run->found = true;
          g_object_get(box, "message-type", &run->type, nullptr);
          // Every known code is tried, not just the expected ones, so a surplus button shows up as
          // an extra label. GTK returns null for a code without a button.
          for (const int response : {IDOK, IDYES, IDNO, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDCONTINUE}) {
            if (GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(box), response)) {
              run->labels.emplace_back(gtk_button_get_label(GTK_BUTTON(button)));
            }
          }
          gtk_dialog_response(GTK_DIALOG(box), run->plain->respond);
          return G_SOURCE_REMOVE;
        },
        &seen);
    EXPECT_EQ(ShowPlainMessageBox(nullptr, L"Plain <b>text</b>", plain.style), plain.respond);
    // The type starts as GTK_MESSAGE_OTHER, which the first row also expects, so the other checks
    // mean nothing unless a dialog was really seen.
    ASSERT_TRUE(seen.found);
    // The labels were collected in the order of the codes tried, not as laid out, so both lists
    // are sorted and the order on the screen isn't checked.
    std::vector<std::string> sorted_labels = seen.labels;
    std::vector<std::string> expected = plain.labels;
    std::sort(sorted_labels.begin(), sorted_labels.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted_labels, expected) << plain.style;
    EXPECT_EQ(seen.type, plain.type) << plain.style;
  }
}

}  // namespace
