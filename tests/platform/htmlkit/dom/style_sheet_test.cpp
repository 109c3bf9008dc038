/*
 * Checks which style sheets a document takes and what text it reports as shown. The sheet tests go
 * in by both routes, a direct AddStyleSheet call and a linked sheet answered by the host, and then
 * read computed colours to see whether a rule took effect. The text test loads one page, reads
 * ShownText element by element, then changes the page and reads again.
 */
#include "tests/platform/htmlkit/dom/dom_test_support.h"

#include <gtest/gtest.h>

namespace platform::htmlkit::testing {
namespace {

using namespace std::string_literals;

// A sheet counts only when every layer can take it whole; the answer says so.
TEST(DomStyleSheets, TakenOnlyForTheScreenAndAsUtf8TextWithoutNul) {
  // The css field is a std::string and the cases with a NUL use the s suffix, so the bytes after
  // the NUL are kept. A plain literal would end at the NUL, and the case would test a shorter
  // sheet.
  const struct {
    std::string css;
    const char* media;
    bool taken;
  } cases[] = {
      {"#p { color: red }", "screen", true},
      {"#p { color: red }", "all", true},
      {"", "screen", true},
      {"#p { color: red } /* \xc3\xa9 */", "screen", true},
      {"#p { color: red }", "print", false},
      {"#q { color: blue }\0#p { color: red }"s, "screen", false},  // the renderer would stop at the NUL
      {"#p { color: red } /* \xff */", "screen", false},
      {"\xff\xfe#\0p\0"s, "screen", false},  // a sheet stored as UTF-16
  };
  // A new fixture for each case keeps the sheet count at 0 or 1, with nothing left from the case
  // before.
  for (const auto& test : cases) {
    SCOPED_TRACE(test.css);
    DomFixture fixture;
    fixture.Load("<body><p id=p></p></body>");
    EXPECT_EQ(fixture.document->AddStyleSheet(test.css, {}, test.media), test.taken);
    EXPECT_EQ(fixture.document->PageStyleSheets().size(), test.taken ? 1u : 0u);
    // A refused sheet must leave no part behind. In the \xff case the #p rule stands complete
    // before the bad byte, yet the colour must still be unset.
    if (!test.taken) {
      EXPECT_EQ(fixture.ById("p").ComputedStyle("color"), std::nullopt);
    }
  }
}

TEST(DomStyleSheets, LinkedSheetThatIsNotTextIsLeftOut) {
  class SheetHost : public DocumentHost {
    LoadResult OnLoadData(Document& document, const LoadRequest& request) override {
      // The s suffix keeps the trailing NUL in the answer for bad.css, and that byte alone makes
      // the sheet unfit.
      document.DataReady(request.url, request.url == "res:good.css" ? "#a { color: red }" : "#b { color: red }\0"s);
      return LoadResult::kOk;
    }
  } host;
  // The host is declared before the fixture, so it outlives the document that points to it. Host
  // and base URL are set before Load, since the links are resolved during it: good.css against
  // res:page gives the res:good.css that the host compares with.
  DomFixture fixture;
  fixture.document->SetHost(&host);
  fixture.document->SetBaseUrl("res:page");
  fixture.Load(R"(<head><link rel="stylesheet" href="good.css"><link rel="stylesheet" href="bad.css"></head>
      <body><p id="a"></p><p id="b"></p></body>)");
  EXPECT_EQ(fixture.ById("a").ComputedStyle("color"), "red");
  EXPECT_EQ(fixture.ById("b").ComputedStyle("color"), std::nullopt);
  // A refused sheet still counts as answered, so it does not hold the document back from being
  // complete.
  EXPECT_TRUE(fixture.document->IsComplete());
}

}  // namespace
}  // namespace platform::htmlkit::testing

namespace platform::htmlkit::testing {
namespace {

// What a reader gets of an element's text: what is displayed, with the page's
// line breaks and blocks as line feeds and its own white space collapsed.
TEST(DomShownText, OnlyWhatIsDisplayedWithLineBreaksBetweenBlocks) {
  DomFixture fixture;
  fixture.Load(R"(<head><style>.off { display: none } #gone { visibility: hidden }</style></head><body>
      <div id=panel><div>You are   not
        protected</div><span class=off>Starting</span><div><span>Your traffic</span> <b>is</b> clear.</div></div>
      <p id=lines>reached.<br>Try again</p><div id=hidden class=off>own <i>text</i></div>
      <div id=invisible>a<span id=gone>b</span>c</div><table id=row><tr><td>one</td><td>two</td></tr></table>
      <frame id=frame></frame></body>)");
  EXPECT_EQ(fixture.ById("panel").ShownText(), "You are not protected\nYour traffic is clear.");
  EXPECT_EQ(fixture.ById("lines").ShownText(), "reached.\nTry again");
  EXPECT_EQ(fixture.ById("hidden").ShownText(), "own text") << "its own display is not looked at";
  EXPECT_EQ(fixture.ById("invisible").ShownText(), "ac");
  EXPECT_EQ(fixture.ById("row").ShownText(), "one two");
  // A frame has no text of its own here: what it shows is the text of the document loaded into it.
  ASSERT_TRUE(fixture.document->LoadFrame(fixture.ById("frame"), "<body><p>Banner</p><p>offer</p></body>", {}));
  EXPECT_EQ(fixture.ById("frame").ShownText(), "Banner\noffer");
  // Child 1 of the panel is the span with class off. Without the class it is displayed, and as it
  // stands between two blocks its text gets a line of its own.
  fixture.ById("panel").Child(1).SetAttribute("class", "");
  EXPECT_EQ(fixture.ById("panel").ShownText(), "You are not protected\nStarting\nYour traffic is clear.");
}

}  // namespace
}  // namespace platform::htmlkit::testing
