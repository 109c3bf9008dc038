// Remote-content dialogs on the X display (xvfb-run): the program's page,
// content from a loopback HTTPS server (test CA), time-outs on a virtual clock.
#include "client/app/remote/auto_close_dialog.h"
#include "client/ui_lib/command.h"
#include "client/ui_lib/qv_htm_dlg_remote_content.h"
#include "client/ui_lib/remote_content_policy.h"
#include "platform/htmlkit/gtk/html_view.h"
#include "platform/os/utf8.h"
#include "platform/os/virtual_clock.h"
#include "tests/client/app/gui/dialog_clicks.h"
#include "tests/fixtures/gui_input/gui_input.h"
#include "tests/fixtures/htmlkit/window_capture.h"
#include "tests/fixtures/loopback_server.h"
#include "tests/fixtures/test_pki.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Veilpath::testing;
using platform::htmlkit::Element;
using std::chrono::milliseconds;

// The library's policy, or one that also lets remote pages run application commands.
class SwitchablePolicy final : public RemoteContentPolicy {
 public:
  Reach CommandReach(const QvHtm_Command& command) const override {
    // Only the target "app" is lifted. Commands such as frame:load_page keep the library's answer
    // even while the switch is on.
    if (allow_app && command.Target() == L"app") return Reach::kAll;
    return RemoteContentPolicy::CommandReach(command);
  }
  bool allow_app = false;
};

class NagScreenApp final : public QvApp {
 public:
  // The app holds a pointer to the clock, so the clock must outlive it. The CA file is what lets
  // it accept the loopback server's certificate.
  NagScreenApp(platform::os::Clock& clock, const std::string& ca_file) : QvApp(QvAppOptions{&clock, false, ca_file}) {
    InitHtmlEngine();
  }
  void Report(const std::wstring& line) override { reports.push_back(line); }
  void OnValuesSaved() override { ++values_saved; }
  const RemoteContentPolicy& GetRemoteContentPolicy() override { return policy; }
  bool OnQvCommand(QvHtm_Command& command) override {
    // Only the text is kept, so app:open_gui opens nothing in these tests.
    commands.push_back(command.text);
    return true;
  }
  std::vector<std::wstring> reports;
  std::vector<std::wstring> commands;  // application commands that ran
  SwitchablePolicy policy;
  int values_saved = 0;
};

class NagListener final : public QvPopupListener {
 public:
  void OnPopupClosed(const std::wstring&, int) override {}
  void OnPopupFailed(int code) override { failures.push_back(code); }
  std::vector<int> failures;
};

constexpr wchar_t kNagPage[] = L"IDR_HTM_DIALOG_NAG_SCREEN";
// Each part serves a test: the _title_def element supplies the dialog's title, the long paragraph
// shows whether the width was narrowed, the links differ in whether they close the dialog, and the
// input is bound to a setting, so that closing tries one save and reports one refusal.
constexpr char kOffer[] =
    "<body style='margin:0'><div id=_title_def>Special offer</div>"
    "<p>An offer text long enough that it wraps at its narrowest word</p>"
    "<a id=app qv_command='app:open_gui'>open</a><a id=stay qv_command='app:open_gui' noclose>stay</a>"
    "<a id=load qv_command='frame:load_page:offer2'>load</a>"
    "<a id=reload qv_command='frame:reload:offer2'>reload</a>"
    "<input id=bound RW='property:veilpath/Settings/AutoconnectMode' value=2></body>";

class RemoteDialogGui : public ::testing::Test {
 protected:
  // Opened once for the whole suite; the result decides in SetUp whether each test runs or is
  // skipped.
  static void SetUpTestSuite() { display_ = OpenTestDisplay(); }
  void SetUp() override {
    if (!display_) GTEST_SKIP() << "no X display with XTest: run under xvfb-run";
    // Comes after the display check because the constructor starts the HTML engine. On a skip, app
    // stays null.
    app = std::make_unique<NagScreenApp>(clock, pki.CaFile());
    server.Script("/offer.htm", ScriptedAnswer{200, kOffer, "text/html"});
  }
  void TearDown() override {
    // TearDown runs after a skipped SetUp too, hence the check. The short pump handles events left
    // over from closed windows while the app still exists.
    if (display_) Pump(milliseconds(20));
  }

  std::wstring Url(const std::string& path) const {
    return platform::os::WideFromUtf8("https://localhost:" + std::to_string(server.Port()) + path);
  }
  // A modeless dialog whose content has arrived.
  std::unique_ptr<QvHtm_DlgRemoteContent> Shown() {
    // The checks below are EXPECT because ASSERT cannot be used in a function that returns a
    // value; after a failure the caller still gets the dialog.
    auto dialog = std::make_unique<QvHtm_DlgRemoteContent>(Url("/offer.htm").c_str());
    EXPECT_TRUE(dialog->CreateModeless(kNagPage, 129));
    EXPECT_TRUE(PumpUntil([&] { return dialog->ContentShown(); }, milliseconds(10000)));
    return dialog;
  }
  static Element InContent(QvHtm_DlgRemoteContent& dialog, const char* selector) {
    // The content sits in a frame of the dialog's own page, so a search has to go down into frames
    // to find it.
    return dialog.GetRootElement().SelectFirstIntoFrames(selector);
  }
  // Virtual time for the dialog's timers, from inside its modal loop.
  void AdvanceLater(QvHtm_DlgRemoteContent& dialog, milliseconds by, bool* seen_visible) {
    // Kept in a member because the timer reads it after this function has returned. A second call
    // would overwrite it, so only one advance can be pending at a time.
    advance_ = {&dialog, &clock, by, seen_visible};
    // Waits 300 ms of real time, so that the modal loop the caller enters next is running when the
    // callback comes. The virtual clock does not move by itself.
    g_timeout_add(300, &RemoteDialogGui::AdvanceNow, &advance_);
  }

  static inline bool display_ = false;
  // The order counts: the server takes its certificate from pki, and the app uses the clock and
  // the CA file. Destruction goes the other way, so the app goes before the things it uses.
  platform::os::VirtualClock clock{platform::os::VirtualClock::Mode::kManual};
  TestPki pki;
  LoopbackServer server{pki.Valid()};
  std::unique_ptr<NagScreenApp> app;

 private:
  struct Advance {
    QvHtm_DlgRemoteContent* dialog;
    platform::os::VirtualClock* clock;
    milliseconds by;
    bool* seen_visible;
  };
  static int AdvanceNow(void* data) {
    auto& advance = *static_cast<Advance*>(data);
    platform::ui::Window* window = advance.dialog->GetWindow();
    // Read before the timers fire, since a due timer may end the dialog. No window at all counts
    // as not visible.
    if (advance.seen_visible != nullptr) *advance.seen_visible = window != nullptr && window->IsVisible();
    advance.clock->Advance(advance.by);
    advance.dialog->Timers().FireDue();
    return G_SOURCE_REMOVE;
  }
  Advance advance_{};
};

TEST_F(RemoteDialogGui, ArrivedContentSizesTitlesAndShowsTheDialog) {
  auto dialog = Shown();
  EXPECT_TRUE(dialog->GetWindow()->IsVisible());
  EXPECT_EQ(dialog->FindById("please_wait").GetStyleAttribute("visibility").value_or(""), "collapse");
  const Element frame = dialog->FindById("remote_content");
  EXPECT_EQ(frame.GetStyleAttribute("visibility").value_or(""), "visible");
  EXPECT_EQ(frame.FrameDocument()->Origin().kind, platform::htmlkit::DocumentOrigin::Kind::kRemote);
  // As wide as the narrowest layout of the offer: its text wraps.
  const std::string width = frame.GetStyleAttribute("width").value_or("");
  // std::stoi throws on an empty string, so the test has to stop here. It reads the leading digits
  // and ignores a unit after them.
  ASSERT_FALSE(width.empty());
  // The paragraph has about sixty characters; on a single line it would be far wider than 250.
  EXPECT_LT(std::stoi(width), 250);
  EXPECT_EQ(dialog->FindById("title").Text(), "Special offer");
  Pump(milliseconds(150));
  // $VEILPATH_SCREENSHOTS/remote_content_dialog.png when set.
  Capture(dialog->GetWindow()->Widget(), dialog->GetView()->Canvas()).Save("remote_content_dialog");

  platform::htmlkit::ScriptCall call;
  call.name = "GetUrl";
  EXPECT_TRUE(dialog->CallScriptMethod(call));
  // The script method answers in UTF-8, while the dialog was given a wide string.
  EXPECT_EQ(call.result, platform::htmlkit::Value(platform::os::Utf8FromWide(Url("/offer.htm"))));

  // Closing saves nothing of the remote page's (the page has no OK button, so it is tried) and stamps the tick.
  clock.Advance(milliseconds(5000));
  dialog->OnCancel();
  dialog->DestroyWindow();
  // This test moves the clock nowhere else, so the tick is exactly the 5000 ms added above.
  EXPECT_EQ(app->LastPopupClosedTick(), 5000u);
  // Calling back() on an empty vector is undefined, so the test has to stop if there are no
  // reports.
  ASSERT_FALSE(app->reports.empty());
  EXPECT_NE(app->reports.back().find(L"refused for a remote document: setting"), std::wstring::npos);
}

TEST_F(RemoteDialogGui, UntitledContentTakesTheWindowTitle) {
  server.Script("/plain.htm", ScriptedAnswer{200, "<body><p>Plain</p></body>", "text/html"});
  QvHtm_DlgRemoteContent dialog(Url("/plain.htm").c_str());
  ASSERT_TRUE(dialog.CreateModeless(kNagPage, 129));
  ASSERT_TRUE(PumpUntil([&] { return dialog.ContentShown(); }, milliseconds(10000)));
  // This page has no _title_def element, which is where the offer's title came from.
  EXPECT_EQ(dialog.FindById("title").Text(), "Veilpath");
}

// A page whose markup holds no content of its own ends the dialog unseen
// with 3 (the parser's own body does not count); any content shows.
TEST_F(RemoteDialogGui, APageWithoutContentOfItsOwnEndsItWithThree) {
  const struct {
    const char* page;
    bool shows;
  } cases[] = {
      {"<html><head></head></html>", false},
      {"<html><head><title>x</title><style>p{}</style></head>\n</html>", false},
      {"", false},
      {"<p>Plain</p>", true},
      {"<html><body></body></html>", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    // The same path is given a new answer in each round, so every dialog loads the page of its own
    // case.
    server.Script("/case.htm", ScriptedAnswer{200, c.page, "text/html"});
    NagListener listener;
    QvHtm_DlgRemoteContent dialog(Url("/case.htm").c_str());
    dialog.params.listener = &listener;
    // DoModalWithParam blocks, so the closing has to come from a timer inside its loop. It ends
    // the dialog with 1 only once the content has shown, which makes the result tell the two
    // outcomes apart.
    g_timeout_add(
        50,
        [](void* data) -> gboolean {
          auto& shown = *static_cast<QvHtm_DlgRemoteContent*>(data);
          if (!shown.ContentShown()) return G_SOURCE_CONTINUE;
          shown.EndDialog(1);
          return G_SOURCE_REMOVE;
        },
        &dialog);
    const int result = dialog.DoModalWithParam(kNagPage);
    // In the cases that never show content, the timer is still active and points at a dialog that
    // is about to leave scope. Each call removes one source and returns false when none is left.
    while (g_source_remove_by_user_data(&dialog)) {
    }
    EXPECT_EQ(result, c.shows ? 1 : kRemoteContentEnded);
    EXPECT_EQ(listener.failures, c.shows ? std::vector<int>{} : std::vector<int>{kRemoteContentWithoutBody});
  }
}

TEST_F(RemoteDialogGui, NothingWithinFifteenSecondsEndsItUnseenWithThree) {
  NagListener listener;
  // Port 1 of the loopback: refused, nothing ever arrives.
  QvHtm_DlgRemoteContent dialog(L"https://localhost:1/offer.htm");
  dialog.params.listener = &listener;
  // Starts as true, so finding it false also proves that the callback ran.
  bool seen_visible = true;
  // Has to be set up before the modal call, which does not return until the time-out ends the
  // dialog.
  AdvanceLater(dialog, milliseconds(kRemoteContentTimeoutMs), &seen_visible);
  EXPECT_EQ(dialog.DoModalWithParam(kNagPage), kRemoteContentEnded);
  EXPECT_FALSE(seen_visible);
  EXPECT_EQ(listener.failures, std::vector<int>{kRemoteContentLate});
  EXPECT_FALSE(dialog.ContentShown());
}

TEST_F(RemoteDialogGui, CommandsOfTheContentCloseWithOkUnlessTheyStay) {
  struct CloseCase {
    const char* element;
    bool closes;
  };
  const CloseCase cases[] = {{"#app", true}, {"#stay", false}, {"#load", true}, {"#reload", false}};
  for (const auto& item : cases) {
    // A new dialog for each case, because a closed one could not show whether the next command
    // closes it.
    auto dialog = Shown();
    const Element source = InContent(*dialog, item.element);
    ASSERT_TRUE(source) << item.element;
    // The app lives through all four cases, so only the growth in its reports belongs to this
    // command.
    const std::size_t reported = app->reports.size();
    // Built from the link's own attribute and handed straight to the dialog, so this checks the
    // decision to close without a click and without the command being carried out.
    QvHtm_Command command(platform::os::WideFromUtf8(source.AttributeOr("qv_command")), source);
    EXPECT_FALSE(dialog->OnQvCommand(command)) << "the command itself still runs";
    EXPECT_EQ(!dialog->GetWindow()->IsVisible(), item.closes) << item.element;
    // Closing with OK tries the page's one binding once: one line.
    EXPECT_EQ(app->reports.size() - reported, item.closes ? 1u : 0u) << item.element;
  }
}

// A user's click on a page's application command: the command runs where
// the policy lets it and is refused (told in one line) where not; either
// way the click meant to leave, and the dialog closes with OK.
TEST_F(RemoteDialogGui, AnAppCommandClosesTheDialogWhetherItRunsOrIsRefused) {
  for (const bool allowed : {false, true}) {
    SCOPED_TRACE(allowed ? "run" : "refused");
    app->policy.allow_app = allowed;
    // The app is shared by both rounds, so what the refused round recorded must not count in the
    // second.
    app->commands.clear();
    app->reports.clear();
    auto dialog = Shown();
    ClickElement(*dialog, InContent(*dialog, "#app"));
    // The click is handled in the event loop, so the window is still open when ClickElement
    // returns, and the loop has to run until it hides.
    EXPECT_TRUE(PumpUntil([&] { return !dialog->GetWindow()->IsVisible(); }, milliseconds(1000)));
    EXPECT_EQ(app->commands, allowed ? std::vector<std::wstring>{L"app:open_gui"} : std::vector<std::wstring>{});
    // Counts only the refusal of this command; closing also reports the refused setting, and that
    // line must not be mixed in.
    const auto refusals = std::count_if(app->reports.begin(), app->reports.end(), [](const std::wstring& line) {
      return line.find(L"refused for a remote document: command \"app:open_gui\"") != std::wstring::npos;
    });
    EXPECT_EQ(refusals, allowed ? 0 : 1);
  }
}

// Polls from inside a modal loop: once the content showed, 30 s pass.
struct AutoCloseProbe {
  CVeilpathRemoteContentAutoCloseDlg* dialog;
  platform::os::VirtualClock* clock;
  // Starts as false, so the final check also fails if the content never showed.
  bool visible_when_shown = false;
};

int AdvanceOnceShown(void* data) {
  auto& probe = *static_cast<AutoCloseProbe*>(data);
  // Keeps the timer going until the content is there. Moving the clock earlier could set off the
  // time-out for content that comes too late, which ends with the same result.
  if (!probe.dialog->ContentShown()) return G_SOURCE_CONTINUE;
  // Must be read before the timers fire, because firing them ends the dialog.
  probe.visible_when_shown = probe.dialog->GetWindow()->IsVisible();
  probe.clock->Advance(milliseconds(kAutoCloseMs));
  probe.dialog->Timers().FireDue();
  return G_SOURCE_REMOVE;
}

TEST_F(RemoteDialogGui, TheAutoCloseDialogGoesAfterThirtySeconds) {
  CVeilpathRemoteContentAutoCloseDlg modal(Url("/offer.htm").c_str());
  // The timer holds this address, so the probe has to live until the modal call returns.
  AutoCloseProbe probe{&modal, &clock};
  g_timeout_add(50, AdvanceOnceShown, &probe);
  EXPECT_EQ(modal.DoModalWithParam(kNagPage), kRemoteContentEnded);
  EXPECT_TRUE(probe.visible_when_shown);

  CVeilpathRemoteContentAutoCloseDlg modeless(Url("/offer.htm").c_str());
  ASSERT_TRUE(modeless.CreateModeless(kNagPage, 129));
  ASSERT_TRUE(PumpUntil([&] { return modeless.ContentShown(); }, milliseconds(10000)));
  // Tests the exact edge: one millisecond short, the window is alive; at the full time it is gone.
  // The loading does not count, since the virtual clock stood still meanwhile.
  clock.Advance(milliseconds(kAutoCloseMs - 1));
  modeless.Timers().FireDue();
  EXPECT_TRUE(modeless.GetWindow()->IsAlive());
  clock.Advance(milliseconds(1));
  modeless.Timers().FireDue();
  // Modeless, there is no result to return, so the closing shows in the window itself, which can
  // still be asked after it was destroyed.
  EXPECT_FALSE(modeless.GetWindow()->IsAlive());
}

}  // namespace
