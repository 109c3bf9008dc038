/*
 * Runs text commands on a settings frame and on a plain dialog, with no real window, and checks
 * what they show, keep and save. Values of a content page become pending items of the frame when
 * another page is loaded, and reach the fake configuration store only with ok. An invalid value
 * stops both the page change and ok. Further tests cover pages replaced during their own load,
 * element ids repeated in a nested page, exact command verbs, and the fitting and storing of
 * window rectangles.
 */
#include "client/ui_lib/command.h"
#include "client/ui_lib/qv_htm_dialog.h"
#include "client/ui_lib/qv_htm_frame.h"
#include "tests/client/ui_lib/ui_lib_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace Veilpath::testing;
using platform::htmlkit::Element;
using platform::htmlkit::Value;

// A frame without a window: content pages, pending values and validation.
class FrameTest : public ::testing::Test {
 protected:
  // The factory is set before the frame is attached, so whatever the frame reads from then on
  // comes from the fake.
  FrameTest() {
    app.factory = &factory;
    frame.AttachToWindow(L"IDR_HTM_FRAME", nullptr, false, nullptr);
  }
  // The content page is a document of its own inside the "contents" frame, so a page must be
  // loaded before this is called. Look elements up again after a page change, since the old ones
  // belong to the replaced page.
  Element InContents(const char* id) const {
    return frame.FindById("contents").FrameDocument()->Root().SelectFirst(std::string("#") + id);
  }
  void Run(const wchar_t* text) {
    QvHtm_Command command(text);
    frame.OnQvCommand(command);
  }

  // The order of these members matters: the frame comes last and is therefore destroyed first,
  // while the app, clock and factory still exist.
  platform::os::VirtualClock clock;
  TestApp app{clock};
  FakeConfigFactory factory;
  QvHtm_Frame frame{0, nullptr};
};

TEST_F(FrameTest, LoadPageShowsTheContentPage) {
  Run(L"load_page:page_a");
  ASSERT_TRUE(InContents("a_check"));
  EXPECT_EQ(*frame.ContentsPage(), L"page_a");
  EXPECT_TRUE(frame.ContentsLoaded());
  // An element belongs to the dialog whose document holds it: one in the content page yields the
  // page's name, one outside it the frame's own name.
  EXPECT_EQ(frame.GetDialogName(InContents("a_check")), L"page_a");
  EXPECT_EQ(frame.GetDialogName(frame.FindById("ok_button")), L"IDR_HTM_FRAME");
  EXPECT_EQ(frame.GetRootElement().SelectFirst("#ok_button").CallScriptMethod("GetContentsPageURL", {}),
            std::optional<Value>("res:page_a"));
  // After the page name, the next two parts between colons become the context type and the context
  // id.
  Run(L"load_page:page_b:type:ctx");
  EXPECT_TRUE(InContents("b_check"));
  EXPECT_EQ(frame.context_type, L"type");
  EXPECT_EQ(frame.context_id, L"ctx");
}

TEST_F(FrameTest, OneSettingEditedOnTwoPagesIsOnePendingItemWithTheLastValue) {
  Run(L"load_page:page_a");
  InContents("a_check").SetValue(Value(true));
  Run(L"load_page:page_b");
  // Both check boxes are bound to the same setting, so the second page finds the item of the first
  // and adds no other.
  ASSERT_EQ(frame.pending_items.size(), 1u);
  EXPECT_EQ(InContents("b_check").GetValue(), Value(true));  // the pending value, not the stored one
  InContents("b_check").SetValue(Value(false));
  Run(L"load_page:page_a");
  EXPECT_EQ(frame.pending_items.size(), 1u);
  EXPECT_EQ(frame.pending_items.begin()->second->Value(), Value(false));
  EXPECT_TRUE(factory.saved.empty());  // nothing saved before OK

  Run(L"ok");
  ASSERT_FALSE(factory.saved.empty());
  // The key may be saved more than once, so the test checks each entry and not their number.
  for (const auto& key : factory.saved) EXPECT_EQ(key, L"veilpath/Settings/A");
  EXPECT_EQ(factory.store.at(L"veilpath/Settings/A"), Value(false));
}

TEST_F(FrameTest, CancelDropsPendingItems) {
  {
    // A separate frame in its own block, so the check after it also covers anything its
    // destruction might save.
    QvHtm_Frame cancelled(0, nullptr);
    cancelled.AttachToWindow(L"IDR_HTM_FRAME", nullptr, false, nullptr);
    QvHtm_Command load(L"load_page:page_a");
    cancelled.OnQvCommand(load);
    QvHtm_Command other(L"load_page:page_b");
    cancelled.OnQvCommand(other);
    // Nothing has been edited here: changing the page is enough to make a pending item.
    EXPECT_EQ(cancelled.pending_items.size(), 1u);
    QvHtm_Command cancel(L"cancel");
    cancelled.OnQvCommand(cancel);
  }
  EXPECT_TRUE(factory.saved.empty());
}

// Answers at once and keeps the texts, so a test can count the messages without anyone closing a
// box.
class RecordingMessageBox final : public HtmlMessageBox {
 public:
  int Show(platform::ui::WindowHandle, const std::wstring& text, std::uint32_t) override {
    shown.push_back(text);
    return 1;
  }
  std::vector<std::wstring> shown;
};

TEST_F(FrameTest, AnInvalidValueKeepsThePageAndRefusesOk) {
  auto box = std::make_shared<RecordingMessageBox>();
  app.SetHtmlMessageBox(box);
  Run(L"load_page:page_b");
  const Element digits = InContents("digits");
  digits.SetValue(Value("12x"));
  // The change event is sent by hand after the value is set, as validation is expected to have run
  // by the next line.
  digits.SendEvent(platform::htmlkit::event::kEditValueChanged, digits);
  EXPECT_TRUE(digits.HasAttribute("invalid_value"));
  EXPECT_EQ(digits.AttributeOr("error_message"), "Digits only");

  Run(L"load_page:page_a");
  EXPECT_EQ(*frame.ContentsPage(), L"page_b");
  EXPECT_TRUE(InContents("digits"));
  // The task button of the page that stayed must still be marked as current, although another page
  // was asked for.
  EXPECT_TRUE(frame.FindById("tasks").SelectFirst("[qv_command='load_page:page_b']").HasAttribute("cur"));

  // A valid edit beside the invalid one: ok is refused as a whole, so this value is neither saved
  // nor left pending.
  InContents("b_check").SetValue(Value(true));
  Run(L"ok");
  EXPECT_TRUE(factory.saved.empty());  // OK is refused before anything is saved
  EXPECT_TRUE(frame.pending_items.empty());
  // One message comes from the refused page change and one from the refused ok.
  EXPECT_EQ(box->shown, (std::vector<std::wstring>{L"Digits only", L"Digits only"}));
  EXPECT_EQ(frame.GetDocument().FocusElement(), InContents("digits"));

  digits.SetValue(Value("123"));
  digits.SendEvent(platform::htmlkit::event::kEditValueChanged, digits);
  EXPECT_FALSE(digits.HasAttribute("invalid_value"));
  Run(L"ok");
  ASSERT_FALSE(factory.saved.empty());
  // The check box was set before the refusal. Its value stayed in the page and is saved now that
  // the digits are valid.
  EXPECT_EQ(factory.store.at(L"veilpath/Settings/A"), Value(true));
}

TEST_F(FrameTest, AValueThatCannotBeReadIsNotKept) {
  Run(L"load_page:page_a");
  // Reading starts to fail only after page_a is loaded, so the failure hits the page change and
  // not the first load.
  factory.read_status = 13;
  Run(L"load_page:page_b");
  EXPECT_TRUE(frame.pending_items.empty());
}

// A content page that, as it is loaded, moves on to another page or loads
// itself again: the page being told is replaced under its own notification.
TEST(FrameReentry, ContentPageReplacedWhileItIsLoaded) {
  class MovingOnFrame final : public QvHtm_Frame {
   public:
    explicit MovingOnFrame(const wchar_t* command_text) : QvHtm_Frame(0, nullptr), command_text_(command_text) {}
    void OnDocumentLoaded(const Element& root) override {
      QvHtm_Frame::OnDocumentLoaded(root);
      // The window's own document has no parent element and is skipped, as is any page but page_a.
      // Without ran_, reload_page would load page_a, come back here and repeat without end.
      if (!root.Parent() || *ContentsPage() != L"page_a" || ran_) return;
      // Set before the command runs, because the command enters this method again before it
      // returns.
      ran_ = true;
      QvHtm_Command command(command_text_);
      // Replaces the page while its own notification is still running, so root must not be used
      // after this call.
      OnQvCommand(command);
    }

   private:
    const wchar_t* command_text_;
    bool ran_ = false;
  };
  const struct {
    const wchar_t* command;
    const char* shown;
  } cases[] = {{L"load_page:page_b", "#b_check"}, {L"reload_page", "#a_check"}};
  for (const auto& test : cases) {
    platform::os::VirtualClock clock;
    TestApp app{clock};
    MovingOnFrame frame(test.command);
    frame.AttachToWindow(L"IDR_HTM_FRAME", nullptr, false, nullptr);
    QvHtm_Command load(L"load_page:page_a");
    frame.OnQvCommand(load);
    // Fetched only after the command is done, as the document loaded first has been replaced by
    // then.
    const platform::htmlkit::Document* contents = frame.FindById("contents").FrameDocument();
    ASSERT_NE(contents, nullptr);
    EXPECT_TRUE(contents->Root().SelectFirst(test.shown)) << test.shown;
    EXPECT_TRUE(frame.ContentsLoaded());
    EXPECT_TRUE(frame.GetDocument().IsComplete());
  }
}

// A remote page shown before the program's content frame names its own
// elements "contents" and "tasks": the program's pages still go to its own.
TEST_F(FrameTest, LoadPageTargetsTheWindowsOwnContentsFrame) {
  const Element banner = frame.GetDocument().CreateElement("frame");
  // Inserted at index 0, so the banner comes before the program's frame and a search through
  // nested documents would meet its "contents" first.
  ASSERT_TRUE(frame.GetDocument().Body().Insert(banner, 0));
  frame.GetDocument().LoadFrame(
      banner, "<body><frame id=contents></frame><div id=tasks><button class=sub cur>x</button></div></body>",
      platform::htmlkit::DocumentOrigin{platform::htmlkit::DocumentOrigin::Kind::kRemote, "https://ads.example/"});
  Run(L"load_page:page_a");
  const Element contents = frame.GetRootElement().SelectFirst("#contents");
  ASSERT_NE(contents.FrameDocument(), nullptr);
  EXPECT_TRUE(contents.FrameDocument()->Root().SelectFirst("#a_check"));
  // The banner's frame of the same name must stay empty, which shows that the page went to the
  // window's own one.
  EXPECT_EQ(banner.FrameDocument()->Root().SelectFirst("#contents").FrameDocument(), nullptr);
  EXPECT_EQ(frame.FindById("tasks"), frame.GetRootElement().SelectFirst("#tasks"));
}

TEST(DialogVerbs, OnlyExactVerbsAreDialogVerbs) {
  platform::os::VirtualClock clock;
  TestApp app{clock};
  QvHtm_Dialog dialog(0, nullptr);
  // Verbs are compared with case and in full: "app:ok" is taken, but "app:OK", an unknown word
  // after the colon and "app" alone are not.
  for (const wchar_t* text : {L"app:OK", L"app:x", L"app"}) {
    QvHtm_Command command(text);
    EXPECT_FALSE(dialog.OnQvCommand(command)) << text;
  }
  for (const wchar_t* text : {L"app:ok", L"frame:ok", L"yes", L"retry", L"reload_page"}) {
    QvHtm_Command command(text);
    EXPECT_TRUE(dialog.OnQvCommand(command)) << text;
  }
}

TEST(DialogPlacement, RectanglesFitTheWorkArea) {
  using platform::ui::Rect;
  const Rect work{0, 0, 1024, 500};
  // The height is cut first, from 560 to 500; then the top has to move from 50 to 0 for the
  // rectangle to fit.
  EXPECT_EQ(FitIntoWorkArea(Rect{100, 50, 795, 560}, work, false), (Rect{100, 0, 795, 500}));
  // A rectangle too far out keeps its size and moves back to the edge: 1024 - 300 = 724 and 500 -
  // 200 = 300.
  EXPECT_EQ(FitIntoWorkArea(Rect{5000, 5000, 300, 200}, work, false), (Rect{724, 300, 300, 200}));
  EXPECT_EQ(FitIntoWorkArea(Rect{-40, -10, 300, 200}, work, false), (Rect{0, 0, 300, 200}));
  // With the last argument true the rectangle is left as it is, even though it is larger than the
  // work area.
  EXPECT_EQ(FitIntoWorkArea(Rect{0, 0, 1280, 1024}, work, true), (Rect{0, 0, 1280, 1024}));
}

TEST(DialogPlacement, StoredRectangles) {
  // Sixteen bytes hold the four numbers of a rectangle, and a negative position has to survive the
  // round trip.
  std::uint8_t bytes[16] = {};
  StoreRectangle(platform::ui::Rect{-5, 10, 300, 200}, bytes);
  EXPECT_EQ(StoredRectangle(bytes, 16), (platform::ui::Rect{-5, 10, 300, 200}));
  EXPECT_EQ(StoredRectangle(bytes, 8), std::nullopt);  // nothing really came back
  // The byte count is right for these, so the values alone cause the refusal: no width, a negative
  // height, and a width of 20000.
  for (const platform::ui::Rect& bad :
       {platform::ui::Rect{0, 0, 0, 10}, platform::ui::Rect{0, 0, 10, -3}, platform::ui::Rect{0, 0, 20000, 10}}) {
    StoreRectangle(bad, bytes);
    EXPECT_EQ(StoredRectangle(bytes, 16), std::nullopt);
  }
}

}  // namespace
