// Layout work stays bounded for any document: tables nested past the cap, or
// past the cells of grids a document may have, are laid out as blocks (in
// frames of remote documents too), cell spans are clamped, page selectors past
// the budget are left out, text past the budget is not laid out, and a frame's
// layout is redone when its document or width changes and only then.
#include "platform/htmlkit/render/page_css.h"
#include "platform/htmlkit/render/table_spans.h"
#include "tests/fixtures/process_memory.h"
#include "tests/platform/htmlkit/render/render_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace platform::htmlkit::testing {
namespace {

const DocumentOrigin kRemote{DocumentOrigin::Kind::kRemote, "https://ads.example/banner"};

std::string Repeat(const std::string& part, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += part;
  return out;
}

// Two tables, and a third table around "x" inside them: as a table it is
// as narrow as its text, as a block as wide as the cell it is in.
const std::string kThreeTables =
    "<body style='margin:0'><table style='width:400px'><tr><td><table style='width:100%'><tr><td>"
    "<table id=third><tr><td>x</td></tr></table></td></tr></table></td></tr></table></body>";

TEST(RenderBudget, TablesNestedPastTheCapAreLaidOutAsBlocks) {
  RenderFixture program;
  program.Load(kThreeTables);
  EXPECT_LT(program.view.Box(program.ById("third"))->width, 50);
  RenderFixture remote(400, 300, kRemote);
  std::vector<std::string> reports;
  remote.kit->SetReportSink([&reports](std::string_view line) { reports.emplace_back(line); });
  remote.Load(kThreeTables);
  EXPECT_GT(remote.view.Box(remote.ById("third"))->width, 300);
  remote.Paint();
  remote.document->Body().SetAttribute("status", "x");
  remote.Paint();
  EXPECT_EQ(reports, std::vector<std::string>{"htmlkit: https://ads.example/banner: cut at the table nesting cap (2)"});
}

TEST(RenderBudget, TablesOfAnyKindPastTheCapStillShowTheirContent) {
  // Nine levels: past both caps, within the remote nesting cap of the DOM.
  for (const std::string& level : {std::string("<table><tr><td>"), std::string("<div style='display:table-cell'>"),
                                   std::string("<div style='display:inline-table'>")}) {
    for (const bool remote : {false, true}) {
      RenderFixture fixture(400, 300, remote ? kRemote : DocumentOrigin{});
      fixture.Load(Repeat(level, 9) + "<div id=x>x</div>");
      SCOPED_TRACE(level + (remote ? " remote" : " program"));
      const auto box = fixture.view.Box(fixture.ById("x"));
      ASSERT_TRUE(box);
      EXPECT_GT(box->width, 0);
      EXPECT_GT(box->height, 0);
    }
  }
}

TEST(RenderBudget, TablesOfARemoteDocumentCountOnInItsFrames) {
  for (const bool outer_remote : {false, true}) {
    RenderFixture fixture;
    fixture.Load("<body style='margin:0'><frame id=outer style='width:400px;height:200px'></frame></body>");
    fixture.document->LoadFrame(
        fixture.ById("outer"),
        "<body style='margin:0'><table style='width:400px'><tr><td><table style='width:100%'><tr><td>"
        "<frame id=inner style='width:300px;height:50px'></frame></td></tr></table></td></tr></table></body>",
        outer_remote ? kRemote : DocumentOrigin{});
    Document* outer = fixture.ById("outer").FrameDocument();
    ASSERT_NE(outer, nullptr);
    outer->LoadFrame(fixture.ById("inner"), "<body style='margin:0'><table id=t><tr><td>x</td></tr></table></body>",
                     kRemote);
    const auto box = fixture.view.Box(fixture.ById("t"));
    ASSERT_TRUE(box);
    // Under a program page the remote frame's own table is its first.
    EXPECT_EQ(box->width > 200, outer_remote);
  }
}

// A cell spans columns and rows as HTML reads them (colspan 1 to 1000,
// rowspan 0 to 65534), and every cell of a document's table grids counts in
// its budget: a table of 60 bytes made the renderer allocate a cell for
// every column it named, millions of them or past what memory holds.
TEST(RenderBudget, CellSpansAreClampedAndTableGridsCountInTheBudget) {
  const struct {
    const char* text;
    const char* columns;
    const char* rows;
  } spans[] = {
      {nullptr, "1", "1"},
      {"", "1", "1"},
      {"abc", "1", "1"},
      {"-5", "1", "1"},
      {"0", "1", "0"},
      {"3", "3", "3"},
      {" +7px", "7", "7"},
      {"1000", "1000", "1000"},
      {"1001", "1000", "1001"},
      {"65535", "1000", "65534"},
      {"2147483647", "1000", "65534"},
      {"99999999999999999999", "1000", "65534"},
  };
  for (const auto& span : spans) {
    const std::string text = span.text != nullptr ? span.text : "";
    EXPECT_EQ(ColumnSpan(span.text != nullptr ? &text : nullptr), span.columns) << text;
    EXPECT_EQ(RowSpan(span.text != nullptr ? &text : nullptr), span.rows) << text;
  }

  for (const bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote" : "program");
    RenderFixture fixture(400, 300, remote ? kRemote : DocumentOrigin{});
    std::vector<std::string> reports;
    fixture.kit->SetReportSink([&reports](std::string_view line) { reports.emplace_back(line); });
    Veilpath::testing::ResetPeakResident();
    const std::size_t before = Veilpath::testing::PeakResidentBytes();
    const auto started = std::chrono::steady_clock::now();
    fixture.Load("<table><tr><td colspan=2147483647 rowspan=2147483647 id=c>x</td></tr></table>");
    ASSERT_TRUE(fixture.view.Box(fixture.ById("c")));
    fixture.Paint();
    // Five rows of a thousand columns: 5,000 cells, past a remote document's 4,096.
    fixture.Load("<body style='margin:0'><table style='width:400px'>" + Repeat("<tr><td colspan=1000>x</td></tr>", 4) +
                 "<tr><td colspan=1000 id=c>x</td></tr></table>");
    const auto cell = fixture.view.Box(fixture.ById("c"));
    ASSERT_TRUE(cell);
    fixture.Paint();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_LT(Veilpath::testing::PeakResidentBytes() - before, std::size_t{64} << 20) << "resident growth";
    EXPECT_EQ(cell->x == 0 && cell->width == 400, remote) << "a block, not a cell with spacing";
    EXPECT_EQ(reports, remote ? std::vector<std::string>{"htmlkit: https://ads.example/banner: cut at the cap on "
                                                         "table cells (4096)"}
                              : std::vector<std::string>{});
  }
}

TEST(RenderBudget, PageSelectorsPastTheBudgetAreLeftOut) {
  std::string searching;
  for (int i = 0; i < 20; ++i) searching += ".s" + std::to_string(i) + " p { color: red }\n";
  std::string plain;
  for (int i = 0; i < 130; ++i) plain += ".f" + std::to_string(i) + " { color: red }\n";
  const std::string page =
      "<head><style>body { margin: 0 } p { margin: 0; width: 10px; height: 10px }\n"
      "div div #two { background-color: #ff0000 }\n"
      "div #one { background-color: #ff0000 }\n"
      "div > div > #child { background-color: #ff0000 }\n"
      "p ~ p ~ #sibling { background-color: #ff0000 }\n" +
      searching + "div #searching { background-color: #ff0000 }\n" + plain +
      "#late { background-color: #ff0000 }</style></head>" +
      "<body><div><div><p id=two></p><p id=one></p><p id=child></p><p id=sibling></p>"
      "<p id=searching></p><p id=late></p></div></div></body>";
  for (const bool remote : {false, true}) {
    RenderFixture fixture(100, 100, remote ? kRemote : DocumentOrigin{});
    fixture.Load(page);
    fixture.Paint();
    SCOPED_TRACE(remote ? "remote" : "program");
    const auto red = [&fixture](int row) { return fixture.Pixel(5, 5 + 10 * row) == 0xFF0000u; };
    EXPECT_EQ(red(0), !remote);  // two descendant combinators
    EXPECT_TRUE(red(1));
    EXPECT_TRUE(red(2));         // child combinators cost no search
    EXPECT_EQ(red(3), !remote);  // two sibling combinators
    EXPECT_EQ(red(4), !remote);  // past the 16th selector that searches
    EXPECT_EQ(red(5), !remote);  // past the 128th selector
  }
}

TEST(RenderBudget, StyleSheetsAreReadRuleByRuleAndLongSelectorsLeftOut) {
  struct Case {
    std::string css;
    std::string bounded;
    bool cut;
  };
  for (const auto& [css, bounded, cut] : {
           Case{"a { x: y } /* } */ b>c{z:w}", "a { x: y }\nb>c{z:w}\n", false},
           Case{"@import url(x.css); @media screen { a{x:y} } b{}",
                "@import url(x.css);\n@media screen {a{x:y}\n}\nb{}\n", false},
           Case{std::string(2000, 'a') + "{x:y} b{}", "b{}\n", true},
           Case{"@media a { @media b { c{} } d{} }", "@media a {d{}\n}\n", true},
           Case{"} a{} {x} b{", "a{}\n{x}\n", false},
           Case{"a{x:y", "", false},
           Case{"/* open comment a{}", "", false},
       }) {
    bool was_cut = false;
    EXPECT_EQ(BoundedStyleSheet(css, 1024, was_cut), bounded) << css;
    EXPECT_EQ(was_cut, cut) << css;
  }
}

TEST(RenderBudget, TextPastTheWordBudgetIsNotLaidOut) {
  const std::string page = "<body style='margin:0; width:200px'><p id=w style='margin:0; white-space:nowrap'>" +
                           std::string(3000, 'w') + "</p><p id=p style='margin:0'>" + Repeat("word ", 3000) +
                           "</p></body>";
  RenderFixture program;
  program.Load(page);
  RenderFixture remote(400, 300, kRemote);
  remote.Load(page);
  const int program_height = program.view.Box(program.ById("p"))->height;
  const int remote_height = remote.view.Box(remote.ById("p"))->height;
  EXPECT_GT(remote_height, 0);
  EXPECT_LT(remote_height, program_height * 3 / 4);  // about 1,000 of 3,000 words
  // A long word is laid out in pieces, all of it.
  EXPECT_NEAR(remote.view.ElementMaxWidth(remote.ById("w")), program.view.ElementMaxWidth(program.ById("w")), 3);
}

TEST(RenderBudget, AFrameIsLaidOutAgainWhenItsDocumentOrWidthChanges) {
  RenderFixture fixture(400, 300);
  fixture.Load("<body style='margin:0'><frame id=f style='width:50%'></frame><div id=after>after</div></body>");
  fixture.document->LoadFrame(
      fixture.ById("f"), "<body style='margin:0'><p id=text style='margin:0'>" + Repeat("word ", 60) + "</p></body>",
      kRemote);
  // Each step must leave the boxes a view laid out from scratch would give.
  const auto same_as_fresh = [&fixture](int width) {
    View fresh(*fixture.document);
    fresh.SetViewport(width, 300);
    for (const char* id : {"f", "text", "after"}) {
      const auto cached = fixture.view.Box(fixture.ById(id));
      const auto expected = fresh.Box(fixture.ById(id));
      ASSERT_TRUE(cached && expected) << id;
      EXPECT_EQ(cached->height, expected->height) << id << " at " << width;
      EXPECT_EQ(cached->width, expected->width) << id << " at " << width;
      EXPECT_EQ(cached->y, expected->y) << id << " at " << width;
    }
  };
  fixture.Paint();
  const int first_height = fixture.view.Box(fixture.ById("f"))->height;
  fixture.document->Body().SetAttribute("status", "connected");  // the host changes
  fixture.Paint();
  same_as_fresh(400);
  fixture.ById("text").SetInnerHtml(Repeat("word ", 120));  // the frame's document changes
  fixture.Paint();
  same_as_fresh(400);
  EXPECT_GT(fixture.view.Box(fixture.ById("f"))->height, first_height);
  fixture.view.SetViewport(250, 300);  // and its width
  fixture.Paint();
  same_as_fresh(250);
  fixture.view.ElementMaxWidth(fixture.ById("text"));  // a measure lays the frame out at another width
  fixture.Paint();
  same_as_fresh(250);
}

}  // namespace
}  // namespace platform::htmlkit::testing
