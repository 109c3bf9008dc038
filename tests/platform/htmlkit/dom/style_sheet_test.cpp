#include "tests/platform/htmlkit/dom/dom_test_support.h"

#include <gtest/gtest.h>

namespace platform::htmlkit::testing {
namespace {

using namespace std::string_literals;

// A sheet counts only when every layer can take it whole; the answer says so.
TEST(DomStyleSheets, TakenOnlyForTheScreenAndAsUtf8TextWithoutNul) {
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
  for (const auto& test : cases) {
    SCOPED_TRACE(test.css);
    DomFixture fixture;
    fixture.Load("<body><p id=p></p></body>");
    EXPECT_EQ(fixture.document->AddStyleSheet(test.css, {}, test.media), test.taken);
    EXPECT_EQ(fixture.document->PageStyleSheets().size(), test.taken ? 1u : 0u);
    if (!test.taken) {
      EXPECT_EQ(fixture.ById("p").ComputedStyle("color"), std::nullopt);
    }
  }
}

TEST(DomStyleSheets, LinkedSheetThatIsNotTextIsLeftOut) {
  class SheetHost : public DocumentHost {
    LoadResult OnLoadData(Document& document, const LoadRequest& request) override {
      document.DataReady(request.url, request.url == "res:good.css" ? "#a { color: red }" : "#b { color: red }\0"s);
      return LoadResult::kOk;
    }
  } host;
  DomFixture fixture;
  fixture.document->SetHost(&host);
  fixture.document->SetBaseUrl("res:page");
  fixture.Load(R"(<head><link rel="stylesheet" href="good.css"><link rel="stylesheet" href="bad.css"></head>
      <body><p id="a"></p><p id="b"></p></body>)");
  EXPECT_EQ(fixture.ById("a").ComputedStyle("color"), "red");
  EXPECT_EQ(fixture.ById("b").ComputedStyle("color"), std::nullopt);
  EXPECT_TRUE(fixture.document->IsComplete());
}

}  // namespace
}  // namespace platform::htmlkit::testing
