// The message box's texts and the value gathering of count-down dialogs, without a display.
#include "client/ui_lib/command.h"
#include "client/ui_lib/qv_htm_message_box.h"
#include "platform/os/virtual_clock.h"
#include "tests/client/ui_lib/ui_lib_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace Veilpath::testing;

TEST(MessageBoxTexts, TitleBeforeTheFirstTabUnlessOneIsGiven) {
  struct TitleCase {
    const wchar_t* given;
    const wchar_t* text;
    const wchar_t* title;
    const wchar_t* body;
  };
  // Only the first tab divides, so "A\tB\tC" gives the title A and the body "B\tC". A tab at the
  // start gives an empty title, and a given title switches the division off altogether.
  const TitleCase cases[] = {
      {L"", L"Title\tBody", L"Title", L"Body"},
      {L"", L"A\tB\tC", L"A", L"B\tC"},
      {L"", L"\tBody", L"", L"Body"},
      {L"", L"No tab", L"", L"No tab"},
      {L"Given", L"Title\tBody", L"Given", L"Title\tBody"},
  };
  for (const TitleCase& c : cases) {
    const MessageBoxTexts texts = SplitMessageBoxTitle(c.given, c.text);
    EXPECT_EQ(texts.title, c.title) << c.text;
    EXPECT_EQ(texts.text, c.body) << c.text;
  }
}

TEST(MessageBoxTexts, MarkupCharactersAreEscapedLineFeedsBreakAndOverlongWordsComeInPieces) {
  // Words of up to 32 characters stay whole. The 34 characters after "go " become four pieces of
  // eight and a rest of two. Length is counted before escaping: 33 "<" signs give four pieces of
  // eight entities and one more.
  const std::pair<const wchar_t*, const char*> cases[] = {
      {L"", ""},
      {L"plain", "plain"},
      {L"one\ntwo\n", "one<br>two<br>"},
      {L"<script>x</script>", "&lt;script&gt;x&lt;/script&gt;"},
      {L"a & b \"c\" 'd'", "a &amp; b &quot;c&quot; &#39;d&#39;"},
      {L"<br>", "&lt;br&gt;"},
      {L"caf\u00e9", "caf\xc3\xa9"},
      // A word no line holds breaks into pieces of eight characters, entities kept whole.
      {L"thirty-two-characters-exactly-32", "thirty-two-characters-exactly-32"},
      {L"go aaaaaaaabbbbbbbbccccccccdddddddde.", "go aaaaaaaa<wbr>bbbbbbbb<wbr>cccccccc<wbr>dddddddd<wbr>e."},
      {L"<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<",
       "&lt;&lt;&lt;&lt;&lt;&lt;&lt;&lt;<wbr>&lt;&lt;&lt;&lt;&lt;&lt;&lt;&lt;<wbr>"
       "&lt;&lt;&lt;&lt;&lt;&lt;&lt;&lt;<wbr>&lt;&lt;&lt;&lt;&lt;&lt;&lt;&lt;<wbr>&lt;"},
  };
  for (const auto& [text, markup] : cases) EXPECT_EQ(MessageBoxTextMarkup(text), markup);
}

class GatherTest : public ::testing::Test {
 protected:
  // Declared before the app, so it is built first and destroyed after it.
  platform::os::VirtualClock clock;
  TestApp app{clock};
};

TEST_F(GatherTest, ValuesAreGatheredInOrderWithTheirQuotesEscaped) {
  QvHtm_DlgCountDown dialog(nullptr);
  dialog.LoadHtml(R"(<body>
    <input id=user class=getval value="ann">
    <input id=empty class=getval value="">
    <input id=forged class=getval value='x";admin="1'>
    <input id=slash class=getval value='a\'>
    <input id=other value="not gathered">
    <button id=send gathervalues qv_command="app:send">Send</button>
    <button id=plain qv_command="app:plain">Plain</button></body>)");
  const platform::htmlkit::Element root = dialog.GetRootElement();
  // This button lacks the gathervalues attribute. It goes first, while nothing has been gathered
  // yet, so the empty result shows that its command collects nothing.
  QvHtm_Command plain(L"app:plain", root.SelectFirst("#plain"));
  dialog.OnQvCommand(plain);
  EXPECT_EQ(dialog.GatheredValues(), "");
  QvHtm_Command send(L"app:send", root.SelectFirst("#send"));
  dialog.OnQvCommand(send);
  EXPECT_EQ(dialog.GatheredValues(), R"(user="ann";forged="x\";admin=\"1";slash="a\\";)");
}

}  // namespace
