// A screen reader's view through AT-SPI: the test's own session bus activates
// at-spi2-core's bus launcher with the screen-reader switch on, GTK's bridge
// publishes the program, and a libatspi client (a child process) reads a
// dialog, the client's main-window page and a message box.
#include "client/ui_lib/acc_server.h"
#include "client/ui_lib/access_keys.h"
#include "client/ui_lib/accessible_peer.h"
#include "client/ui_lib/qv_htm_message_box.h"
#include "tests/client/ui_lib/dialog_gui_fixture.h"
#include "tests/fixtures/gui_input/screen_reader_session.h"

#include <atk/atk.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>

namespace {

using namespace Veilpath::testing;
using platform::htmlkit::Element;

class AtspiGui : public DialogGuiFixture {
 protected:
  static void SetUpTestSuite() {
    if (!std::filesystem::exists(ATSPI_READER)) {
      missing_ = "the reader program is not built";
      return;
    }
    desktop_ = std::make_unique<ScreenReaderDesktop>();
    missing_ = desktop_->missing();
    if (missing_.empty() && !desktop_->SetScreenReaderEnabled(true)) missing_ = "the switch cannot be set";
    if (missing_.empty()) DialogGuiFixture::SetUpTestSuite();
  }
  static void TearDownTestSuite() { desktop_.reset(); }

  void SetUp() override {
    if (!missing_.empty()) GTEST_SKIP() << missing_;
    DialogGuiFixture::SetUp();
    if (app) app->screen_reader = 1;  // a reader of unknown kind runs
  }

  // The tree the reader sees, read while this process answers it.
  static std::vector<ReaderLine> ReadTree() { return Veilpath::testing::ReadTree(ATSPI_READER); }
  static const ReaderLine* Find(const std::vector<ReaderLine>& lines, std::string_view role, std::string_view name) {
    return FindLine(lines, role, name);
  }

  static inline std::unique_ptr<ScreenReaderDesktop> desktop_;
  static inline std::string missing_;
};

TEST_F(AtspiGui, AReaderSeesTheDialogsRolesNamesStatesKeysAndValues) {
  QvHtm_Dialog dialog(kDialogFrameless, nullptr);
  dialog.inline_html =
      "<html><head><style>html { behavior: accesskeys }</style></head><body style='width:320px'>"
      "<p IDS=1 id=intro>x</p><button id=open IDS=6004 qv_command='app:open'>OK</button>"
      "<button id=options IDS=6005 qv_command='app:options'>Cancel</button>"
      "<progress id=progress value=42.7></progress><div role=group id=group><span class=txt>inner</span></div>"
      "</body></html>";
  ASSERT_TRUE(dialog.CreateModeless(L"", kDialogFrameless));
  ASSERT_TRUE(Shown(dialog));
  dialog.GetWindow()->SetTitle("Reader test");
  dialog.GetWindow()->Present();
  gtk_widget_grab_focus(dialog.GetView()->Canvas());
  ASSERT_TRUE(PumpUntil([&] { return gtk_widget_has_focus(dialog.GetView()->Canvas()) != FALSE; }));
  dialog.GetDocument().SetFocus(dialog.FindById("options"));
  const std::vector<ReaderLine> lines = ReadTree();
  ASSERT_FALSE(lines.empty());
  const ReaderLine* root = Find(lines, "dialog", "Reader test");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->children, 5);
  const ReaderLine* open = Find(lines, "push button", "OK");
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->key, "Alt O");
  EXPECT_NE(open->states.find("enabled"), std::string::npos);
  const ReaderLine* options = Find(lines, "push button", "Cancel");
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(options->key, "Alt C");
  EXPECT_NE(options->states.find("focused"), std::string::npos);
  EXPECT_EQ(open->states.find("focused"), std::string::npos);
  const ReaderLine* intro = Find(lines, "static", "Veilpath");
  EXPECT_NE(intro, nullptr);
  bool progress_seen = false;
  for (const ReaderLine& line : lines) {
    if (line.role == "progress bar") {
      progress_seen = true;
      EXPECT_EQ(line.value, "42%");
    }
  }
  EXPECT_TRUE(progress_seen);
  const ReaderLine* group = Find(lines, "grouping", "inner");
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->children, 1);

  // Focus announced: the peer of the element that takes the focus says so.
  const auto options_object = GetAccessibleObject(dialog.FindById("options"));
  ASSERT_NE(options_object, nullptr);
  std::vector<std::string> changes;
  const gulong handler =
      g_signal_connect(AccessiblePeerOf(*options_object), "state-change",
                       G_CALLBACK(+[](AtkObject*, gchar* name, gboolean on, gpointer data) {
                         static_cast<std::vector<std::string>*>(data)->push_back(std::string(name) + (on ? "+" : "-"));
                       }),
                       &changes);
  dialog.GetDocument().SetFocus(dialog.FindById("open"));
  dialog.GetDocument().SetFocus(dialog.FindById("options"));
  g_signal_handler_disconnect(AccessiblePeerOf(*options_object), handler);
  EXPECT_NE(std::find(changes.begin(), changes.end(), "focused+"), changes.end());

  // A removed element's object reads as defunct.
  const auto open_object = GetAccessibleObject(dialog.FindById("open"));
  ASSERT_NE(open_object, nullptr);
  AtkObject* peer = ATK_OBJECT(g_object_ref(AccessiblePeerOf(*open_object)));
  dialog.FindById("open").Remove();
  dialog.GetDocument().Update();
  AtkStateSet* states = atk_object_ref_state_set(peer);
  EXPECT_TRUE(atk_state_set_contains_state(states, ATK_STATE_DEFUNCT));
  g_object_unref(states);
  g_object_unref(peer);
  const std::vector<ReaderLine> after = ReadTree();
  EXPECT_EQ(Find(after, "push button", "OK"), nullptr);
  const ReaderLine* root_after = Find(after, "dialog", "Reader test");
  ASSERT_NE(root_after, nullptr);
  EXPECT_EQ(root_after->children, 4);
}

// The client's main-window page with what its window adds for this test:
// the location button opens the list of locations below it.
class MainWindowPage final : public QvHtm_Dialog {
 public:
  MainWindowPage() : QvHtm_Dialog(129, nullptr) {}
  bool OnQvCommand(QvHtm_Command& command) override {
    if (command.Verb() != L"dropdown") return QvHtm_Dialog::OnQvCommand(command);
    return GetDocument().ShowPopup(FindById("popup"), FindById("anchor"), platform::htmlkit::kPopupBelowAnchor);
  }
};

// The client's main-window page as a reader hears it: its status in each
// state (and the change announced, also after the banner arrived and after
// the location list was open),
// its location, glyph buttons by name, combo boxes by label and current
// option, and the shortcuts its access keys really are.
TEST_F(AtspiGui, AReaderHearsTheMainWindowsStateInEachStatusItsNamesAndItsKeys) {
  // The client's main window asks for no frame; a reader gets one.
  MainWindowPage dialog;
  ASSERT_TRUE(dialog.CreateModeless(L"IDR_HTM_DIALOG_VEILPATH", 129));
  ASSERT_TRUE(Shown(dialog));
  EXPECT_EQ(dialog.Options() & kDialogFrameless, 0U);
  EXPECT_TRUE(gtk_window_get_decorated(GTK_WINDOW(dialog.GetWindow()->Widget())));
  const Element body = dialog.GetDocument().Body();
  body.SetAttribute("status", "disconnected");
  const std::vector<ReaderLine> lines = ReadTree();
  const ReaderLine* root = Find(lines, "dialog", "Veilpath");
  ASSERT_NE(root, nullptr);
  EXPECT_GT(root->children, 0);
  EXPECT_NE(Find(lines, "title bar", "Veilpath"), nullptr);
  EXPECT_NE(Find(lines, "push button", "Close"), nullptr);
  EXPECT_NE(Find(lines, "push button", "Minimise"), nullptr);
  EXPECT_NE(Find(lines, "push button", "Choose a location"), nullptr);
  EXPECT_NE(Find(lines, "static", "Location"), nullptr);
  EXPECT_NE(Find(lines, "static", "Optimal location"), nullptr);
  const ReaderLine* connect = Find(lines, "push button", "Connect");
  ASSERT_NE(connect, nullptr);
  EXPECT_NE(connect->states.find("enabled"), std::string::npos);
  EXPECT_EQ(connect->key, "Alt C");
  const ReaderLine* settings = Find(lines, "push button", "Settings");
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->key, "Alt S");
  EXPECT_EQ(Find(lines, "push button", "Disconnect"), nullptr) << "hidden while disconnected";

  // The banner arrives while the reader's objects are built: the reader
  // still hears the state change, then reads the banner as a panel named by
  // what its page shows.
  {
    Reader after_banner(ATSPI_READER, {"listen", "object:property-change:accessible-name", "30"});
    ASSERT_TRUE(after_banner.WaitForLine("ready"));
    const Element banner = dialog.FindById("banner");
    banner.SetAttribute("src", "https://messaging.invalid/banner");
    ASSERT_TRUE(dialog.GetDocument().LoadFrame(
        banner, "<body><p>Summer offer</p><p>Two years for one</p></body>",
        platform::htmlkit::DocumentOrigin{platform::htmlkit::DocumentOrigin::Kind::kRemote,
                                          "https://messaging.invalid/"}));
    // As the main window marks a banner that arrived: only then has it a band.
    banner.SetAttribute("downloaded", "");
    body.SetAttribute("status", "connected");
    EXPECT_TRUE(after_banner.WaitForLine(
        "event|status bar|You are protected\\nYour traffic goes through an encrypted tunnel."));
    EXPECT_NE(Find(ReadTree(), "panel", "Summer offer\\nTwo years for one"), nullptr);
  }

  // Tab with no click first moves the focus, and the reader hears where.
  {
    Reader focus(ATSPI_READER, {"listen", "object:state-changed:focused", "20"});
    ASSERT_TRUE(focus.WaitForLine("ready"));
    PressKey("Tab");
    EXPECT_TRUE(focus.WaitForLine("event|push button|Close"));
    PressKey("Tab");
    EXPECT_TRUE(focus.WaitForLine("event|push button|Minimise"));
  }

  // Each state's texts, as the status bar's name a reader hears when it changes.
  Reader listener(ATSPI_READER, {"listen", "object:property-change:accessible-name", "30"});
  ASSERT_TRUE(listener.WaitForLine("ready"));
  struct StateCase {
    const char* status;
    const char* error;
    const char* heard;
  };
  const StateCase states[] = {
      {"initializing", "none", "Starting\\nWaiting for the Veilpath service."},
      {"updating", "none", "Updating Veilpath\\nA new version is being downloaded."},
      {"no_internet", "none", "No Internet connection\\nPlease check your Internet connection."},
      {"service_unavailable", "none", "Not available here\\nVeilpath is not available in your location."},
      {"error", "generic_error", "Something went wrong\\nIt is not possible to establish a connection."},
      {"error", "server_full",
       "Something went wrong\\nToo many people are connected to this location. Please try another one."},
      {"connecting", "none", "Connecting\\nSetting up an encrypted tunnel."},
      {"connected", "none", "You are protected\\nYour traffic goes through an encrypted tunnel."},
      {"disconnecting", "none", "Disconnecting\\nClosing the tunnel."},
      {"installing", "none", "Preparing the connection\\nSetting up the network adapter."},
      {"disconnected", "none", "You are not protected\\nYour traffic is not encrypted."},
  };
  for (const StateCase& state : states) {
    SCOPED_TRACE(state.status);
    body.SetAttribute("status", state.status);
    body.SetAttribute("error", state.error);
    // The reader hears the change and, asking, the status bar's name.
    EXPECT_TRUE(listener.WaitForLine(std::string("event|status bar|") + state.heard));
  }
  EXPECT_NE(Find(ReadTree(), "status bar", "You are not protected\\nYour traffic is not encrypted."), nullptr);

  // The location list opened and closed with keys: the reader sees its items
  // while it is open, and after it still hears the state change.
  {
    const Element popup = dialog.FindById("popup");
    for (const char* location : {"Paris, France", "London, United Kingdom"}) {
      popup.Append(dialog.GetDocument().CreateElement("li", location));
    }
    Reader after_popup(ATSPI_READER, {"listen", "object:property-change:accessible-name", "30"});
    ASSERT_TRUE(after_popup.WaitForLine("ready"));
    const Element dropdown = dialog.FindById("dropdown");
    for (int tabs = 0; tabs < 12 && dialog.GetDocument().FocusElement() != dropdown; ++tabs) {
      const Element was = dialog.GetDocument().FocusElement();
      PressKey("Tab");
      ASSERT_TRUE(PumpUntil([&] { return dialog.GetDocument().FocusElement() != was; }));
    }
    ASSERT_EQ(dialog.GetDocument().FocusElement(), dropdown);
    const auto shown = [&] { return (popup.State() & platform::htmlkit::state::kPopup) != 0; };
    PressKey("Return");
    ASSERT_TRUE(PumpUntil(shown));
    EXPECT_NE(Find(ReadTree(), "menu", "Paris, France\\nLondon, United Kingdom"), nullptr);
    // A reader's window shows its access keys: the first Escape takes them down, the next closes the list.
    const auto* keys = dynamic_cast<AccessKeysBehavior*>(app->FindBehavior("accesskeys"));
    ASSERT_NE(keys, nullptr);
    for (int presses = 0; presses < 2 && shown(); ++presses) {
      const bool keys_shown = keys->Assigned();
      PressKey("Escape");
      ASSERT_TRUE(PumpUntil([&] { return !shown() || (keys_shown && !keys->Assigned()); }));
    }
    ASSERT_FALSE(shown());
    body.SetAttribute("status", "connected");
    EXPECT_TRUE(
        after_popup.WaitForLine("event|status bar|You are protected\\nYour traffic goes through an encrypted tunnel."));
  }

  // The settings pane: combo boxes by their label and the option they show.
  dialog.FindById("autoconnect").SetValue(platform::htmlkit::Value("1"));
  dialog.FindById("language").SetValue(platform::htmlkit::Value("1033"));
  body.SetAttribute("pane", "settings");
  const std::vector<ReaderLine> pane = ReadTree();
  EXPECT_NE(Find(pane, "combo box", "When I join an unsecured WiFi network: Offer to connect"), nullptr);
  EXPECT_NE(Find(pane, "combo box", "Language: English"), nullptr);
  const ReaderLine* cancel = Find(pane, "push button", "Cancel");
  ASSERT_NE(cancel, nullptr);
  EXPECT_FALSE(cancel->key.empty());
  EXPECT_EQ(cancel->key, "Alt " + dialog.FindById("close_pane").AttributeOr("accesskey"));
}

// A message box: its caption without the close glyph, the glyph button and
// the icon by name, the text with its line break; a reader's action on a
// button ends the box with that button.
TEST_F(AtspiGui, AReaderSeesAMessageBoxAndAnswersIt) {
  QvHtm_MessageBox box(L"Disconnect\tThe tunnel will close.\nSave your work first.", MB_YESNO | MB_ICONQUESTION,
                       nullptr);
  struct Pending {
    QvHtm_MessageBox* box;
    std::vector<ReaderLine> lines;
    bool answered = false;
  } pending{&box, {}};
  g_timeout_add(
      50,
      [](gpointer data) -> gboolean {
        auto* run = static_cast<Pending*>(data);
        if (!Shown(*run->box)) return G_SOURCE_CONTINUE;
        run->lines = ReadTree();
        run->answered = DoReaderAction(ATSPI_READER, "push button", "No");
        return G_SOURCE_REMOVE;
      },
      &pending);
  EXPECT_EQ(box.DoModalWithParam(L"IDR_HTM_MESSAGEBOX"), IDNO);
  EXPECT_TRUE(pending.answered);
  const ReaderLine* root = Find(pending.lines, "dialog", "Disconnect");
  ASSERT_NE(root, nullptr);
  EXPECT_NE(Find(pending.lines, "title bar", "Disconnect"), nullptr);
  EXPECT_NE(Find(pending.lines, "push button", "Close"), nullptr);
  EXPECT_NE(Find(pending.lines, "static", "Question"), nullptr) << "the icon";
  EXPECT_NE(Find(pending.lines, "static", "The tunnel will close.\\nSave your work first."), nullptr);
  const ReaderLine* yes = Find(pending.lines, "push button", "Yes");
  ASSERT_NE(yes, nullptr);
  EXPECT_EQ(yes->key, "Alt Y");
  const ReaderLine* no = Find(pending.lines, "push button", "No");
  ASSERT_NE(no, nullptr);
  EXPECT_EQ(no->key, "Alt N");
  // Hidden buttons are nobody's children.
  EXPECT_EQ(Find(pending.lines, "push button", "OK"), nullptr);
}

// A dialog whose buttons start what a click may start: a modal message box
// ("ask"), or a call that holds the UI thread as one to a service that does
// not answer does ("wait"). `during` runs while either goes on.
class BusyDialog final : public QvHtm_Dialog {
 public:
  BusyDialog() : QvHtm_Dialog(kDialogFrameless, nullptr) {}
  bool OnQvCommand(QvHtm_Command& command) override {
    if (command.text == L"wait") {
      during();
      ended = true;
      return true;
    }
    if (command.text != L"ask") return QvHtm_Dialog::OnQvCommand(command);
    QvHtm_MessageBox box(L"Asked\tThe box is open.", MB_OKCANCEL, this);
    struct Open {
      BusyDialog* self;
      QvHtm_MessageBox* box;
      bool ran = false;
    } open{this, &box};
    const guint look = g_timeout_add(
        20,
        [](gpointer data) -> gboolean {
          auto& run = *static_cast<Open*>(data);
          GtkWidget* widget = run.box->GetWindow() != nullptr ? run.box->GetWindow()->Widget() : nullptr;
          GdkWindow* gdk = widget != nullptr ? gtk_widget_get_window(widget) : nullptr;
          if (gdk == nullptr || !gdk_window_is_viewable(gdk)) return G_SOURCE_CONTINUE;
          run.ran = true;
          run.self->during();
          run.box->FindById("cancel").Click();
          return G_SOURCE_REMOVE;
        },
        &open);
    box.DoModalWithParam(L"IDR_HTM_MESSAGEBOX");
    if (!open.ran) g_source_remove(look);
    ended = true;
    return true;
  }

  std::function<void()> during;
  bool ended = false;
};

// A reader's action is answered at once, while the click it started goes on:
// a modal dialog it opened is still open, a call it made still waits; the
// reader (and its user) would otherwise wait as long, up to its bus's 25 s.
TEST_F(AtspiGui, AReadersActionIsAnsweredWhileTheClickItStartedGoesOn) {
  BusyDialog dialog;
  dialog.inline_html =
      "<html><body style='width:200px'><button qv_command=ask>Ask</button><button qv_command=wait>Wait</button>"
      "</body></html>";
  ASSERT_TRUE(dialog.CreateModeless(L"", kDialogFrameless));
  ASSERT_TRUE(Shown(dialog));
  dialog.GetWindow()->SetTitle("Busy");
  for (const char* button : {"Ask", "Wait"}) {
    SCOPED_TRACE(button);
    dialog.ended = false;
    bool answered = false;
    Reader reader(ATSPI_READER, {"do", "push button", button});
    dialog.during = [&] { answered = reader.WaitForLineHoldingTheLoop("did|1", std::chrono::seconds(10)); };
    EXPECT_TRUE(PumpUntil([&] { return dialog.ended; }, std::chrono::seconds(30)));
    EXPECT_TRUE(answered) << "the reader's call waited for the click to end";
  }
}

// Windows without a title are named by their page's caption: a toaster by
// its brand, the tutorial by its title; a toaster's glyph buttons by name.
TEST_F(AtspiGui, AReaderNamesToasterAndTutorialWindowsByTheirCaptions) {
  QvHtm_Dialog toaster(kDialogFrameless, nullptr);
  ASSERT_TRUE(toaster.CreateModeless(L"IDR_HTM_TASKBAR_POPUP", kDialogFrameless));
  ASSERT_TRUE(Shown(toaster));
  const std::vector<ReaderLine> lines = ReadTree();
  EXPECT_NE(Find(lines, "dialog", "QUORV VEILPATH"), nullptr);
  EXPECT_NE(Find(lines, "push button", "Close"), nullptr);
  EXPECT_NE(Find(lines, "push button", "Pin"), nullptr);
  toaster.DestroyWindow();

  QvHtm_Dialog tutorial(kDialogFrameless, nullptr);
  ASSERT_TRUE(tutorial.CreateModeless(L"IDR_HTM_APPSTORE_CHROMIUM", kDialogFrameless));
  ASSERT_TRUE(Shown(tutorial));
  tutorial.FindById("title").SetText("Getting started");
  EXPECT_NE(Find(ReadTree(), "dialog", "Getting started"), nullptr);
}

}  // namespace
