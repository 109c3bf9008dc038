// A screen reader's view through AT-SPI: the test's own session bus activates
// at-spi2-core's bus launcher with the screen-reader switch on, GTK's bridge
// publishes the program, and a libatspi client (a child process) reads a
// dialog, the client's main-window page and a message box.
#include "client/ui_lib/acc_server.h"
#include "client/ui_lib/accessible_peer.h"
#include "client/ui_lib/qv_htm_message_box.h"
#include "platform/dbus/bus.h"
#include "platform/os/process.h"
#include "tests/client/ui_lib/dialog_gui_fixture.h"
#include "tests/fixtures/private_bus.h"

#include <atk/atk.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace {

using namespace Veilpath::testing;
using platform::htmlkit::Element;

constexpr char kLauncher[] = "/usr/libexec/at-spi-bus-launcher";

struct ReaderLine {
  int depth = 0;
  std::string role, name;
  int children = 0;
  std::string states, key, value;
};

class AtspiGui : public DialogGuiFixture {
 protected:
  static void SetUpTestSuite() {
    if (!std::filesystem::exists(kLauncher) || !std::filesystem::exists(ATSPI_READER)) {
      missing_ = "at-spi2-core is not installed";
      return;
    }
    bus_ = std::make_unique<PrivateBus>();
    if (!bus_->missing().empty()) {
      missing_ = bus_->missing();
      return;
    }
    // GTK's bridge finds the accessibility bus through the session bus it starts with.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().c_str(), 1);
    ::unsetenv("NO_AT_BRIDGE");
    std::unique_ptr<platform::dbus::Bus> session;
    std::vector<platform::dbus::Value> reply;
    const platform::dbus::MethodCall on{"org.a11y.Bus",
                                        "/org/a11y/bus",
                                        "org.freedesktop.DBus.Properties",
                                        "Set",
                                        {std::string("org.a11y.Status"), std::string("ScreenReaderEnabled"),
                                         platform::dbus::OutValue::Variant(platform::dbus::OutValue::Bool(true))}};
    if (platform::dbus::Bus::Open(bus_->address(), session) || session->Call(on, reply, std::chrono::seconds(10))) {
      missing_ = "the accessibility bus does not start";
      return;
    }
    DialogGuiFixture::SetUpTestSuite();
  }
  static void TearDownTestSuite() { bus_.reset(); }

  void SetUp() override {
    if (!missing_.empty()) GTEST_SKIP() << missing_;
    DialogGuiFixture::SetUp();
    if (app) app->screen_reader = 1;  // a reader of unknown kind runs
  }

  // The tree the reader sees, read while this process answers it.
  static std::vector<ReaderLine> ReadTree() {
    auto spawned = platform::os::Process::Spawn(
        {.program = ATSPI_READER, .arguments = {std::to_string(::getpid())}, .capture_output = true});
    if (!spawned.process) return {};
    std::string output;
    std::byte buffer[4096];
    bool done = false;
    PumpUntil(
        [&] {
          const auto read = spawned.output.ReadFor(buffer, std::chrono::milliseconds(5));
          if (read.status == platform::os::ReadStatus::kData) {
            output.append(reinterpret_cast<const char*>(buffer), read.bytes);
          } else if (read.status != platform::os::ReadStatus::kTimeout) {
            done = true;
          }
          return done;
        },
        std::chrono::milliseconds(20000));
    std::vector<ReaderLine> lines;
    std::istringstream stream(output);
    for (std::string text; std::getline(stream, text);) {
      std::vector<std::string> fields;
      std::istringstream row(text);
      for (std::string field; std::getline(row, field, '|');) fields.push_back(field);
      fields.resize(7);
      lines.push_back({std::atoi(fields[0].c_str()), fields[1], fields[2], std::atoi(fields[3].c_str()), fields[4],
                       fields[5], fields[6]});
    }
    return lines;
  }
  static const ReaderLine* Find(const std::vector<ReaderLine>& lines, std::string_view role, std::string_view name) {
    for (const ReaderLine& line : lines) {
      if (line.role == role && line.name == name) return &line;
    }
    return nullptr;
  }

  static inline std::unique_ptr<PrivateBus> bus_;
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

TEST_F(AtspiGui, AReaderSeesTheMainWindowsPageInAFramedWindow) {
  // The client's main window asks for no frame; a reader gets one.
  QvHtm_Dialog dialog(129, nullptr);
  ASSERT_TRUE(dialog.CreateModeless(L"IDR_HTM_DIALOG_VEILPATH", 129));
  ASSERT_TRUE(Shown(dialog));
  EXPECT_EQ(dialog.Options() & kDialogFrameless, 0U);
  EXPECT_TRUE(gtk_window_get_decorated(GTK_WINDOW(dialog.GetWindow()->Widget())));
  dialog.GetDocument().Body().SetAttribute("status", "disconnected");
  dialog.GetDocument().Update();
  dialog.GetWindow()->SetTitle("Veilpath");
  const std::vector<ReaderLine> lines = ReadTree();
  const ReaderLine* root = Find(lines, "dialog", "Veilpath");
  ASSERT_NE(root, nullptr);
  EXPECT_GT(root->children, 0);
  const ReaderLine* connect = Find(lines, "push button", "Connect");
  ASSERT_NE(connect, nullptr);
  EXPECT_NE(connect->states.find("enabled"), std::string::npos);
  EXPECT_NE(Find(lines, "push button", "Settings"), nullptr);
  EXPECT_EQ(Find(lines, "push button", "Disconnect"), nullptr) << "hidden while disconnected";
}

TEST_F(AtspiGui, AReaderSeesAMessageBox) {
  QvHtm_MessageBox box(L"Disconnect\tThe tunnel will close.", MB_YESNO | MB_ICONQUESTION, nullptr);
  struct Pending {
    QvHtm_MessageBox* box;
    std::vector<ReaderLine> lines;
  } pending{&box, {}};
  g_timeout_add(
      50,
      [](gpointer data) -> gboolean {
        auto* run = static_cast<Pending*>(data);
        if (!Shown(*run->box)) return G_SOURCE_CONTINUE;
        run->lines = ReadTree();
        run->box->FindById("no").Click();
        return G_SOURCE_REMOVE;
      },
      &pending);
  EXPECT_EQ(box.DoModalWithParam(L"IDR_HTM_MESSAGEBOX"), IDNO);
  const ReaderLine* root = Find(pending.lines, "dialog", "Disconnect");
  ASSERT_NE(root, nullptr);
  EXPECT_NE(Find(pending.lines, "static", "The tunnel will close."), nullptr);
  const ReaderLine* yes = Find(pending.lines, "push button", "Yes");
  ASSERT_NE(yes, nullptr);
  EXPECT_EQ(yes->key, "Alt Y");
  const ReaderLine* no = Find(pending.lines, "push button", "No");
  ASSERT_NE(no, nullptr);
  EXPECT_EQ(no->key, "Alt N");
  // Hidden buttons are nobody's children.
  EXPECT_EQ(Find(pending.lines, "push button", "OK"), nullptr);
}

}  // namespace
