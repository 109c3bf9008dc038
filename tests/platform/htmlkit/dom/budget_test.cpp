// Every document keeps within the budget of its origin whatever its markup,
// counted on what the parser made; what passes a cap is cut, reported once,
// and the page still shows.
#include "platform/htmlkit/dom/html_parser.h"
#include "platform/htmlkit/dom/node.h"
#include "tests/fixtures/htmlkit/hostile_pages.h"
#include "tests/platform/htmlkit/dom/dom_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace platform::htmlkit::testing {
namespace {

using ::testing::HasSubstr;

// The address reappears in the report lines that the tests compare.
const DocumentOrigin kRemote{DocumentOrigin::Kind::kRemote, "https://ads.example/banner"};

std::string Repeat(const std::string& part, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += part;
  return out;
}

// A fixture whose kit's reports are kept.
struct BudgetFixture : DomFixture {
  // The sink is set once the base has built the kit, so only what is reported from then on, by
  // Load and later calls, is kept.
  explicit BudgetFixture(DocumentOrigin origin = {}) : DomFixture(std::move(origin)) {
    kit->SetReportSink([this](std::string_view line) { reports.emplace_back(line); });
  }
  // Walks the tree with a stack of its own instead of recursion, so a deeply nested page does not
  // use up the call stack of the test.
  std::size_t MostAttributes() const {
    std::size_t most = 0;
    std::vector<const detail::Node*> stack{document->RootNode()};
    while (!stack.empty()) {
      const detail::Node* node = stack.back();
      stack.pop_back();
      most = std::max(most, node->attributes.List().size());
      for (const auto& child : node->children) stack.push_back(child.get());
    }
    return most;
  }
  std::vector<std::string> reports;
};

// Crosses each hostile page with both origins and compares the finished tree with the budget the
// document itself reports, so the limits are not repeated here.
TEST(DocumentBudget, HostilePagesStayWithinTheBudgetOfEitherOrigin) {
  for (const auto& page : Veilpath::testing::HostilePages()) {
    for (const bool remote : {false, true}) {
      // The program's budget lets gumbo spend a second or more on these; below, smaller ones.
      if (!remote && (page.name.starts_with("formatting") || page.name.starts_with("misnested"))) continue;
      BudgetFixture fixture(remote ? kRemote : DocumentOrigin{});
      fixture.Load(page.markup);
      const DocumentBudget& budget = fixture.document->Budget();
      const detail::Node& root = *fixture.document->RootNode();
      SCOPED_TRACE(page.name + (remote ? " (remote)" : " (program)"));
      EXPECT_LE(detail::SubtreeElements(root), budget.elements);
      // The document keeps a running count; a walk over the tree must give the same number, or
      // later additions would be measured against a wrong total.
      EXPECT_EQ(fixture.document->ElementCount(), detail::SubtreeElements(root));
      EXPECT_LE(detail::SubtreeDepth(root), budget.depth);
      EXPECT_LE(fixture.MostAttributes(), budget.attributes);
      // The page still shows, and no cap is reported twice.
      EXPECT_TRUE(fixture.document->Body());
      // A set drops equal lines, so equal sizes mean that no line came twice.
      EXPECT_EQ(std::set<std::string>(fixture.reports.begin(), fixture.reports.end()).size(), fixture.reports.size());
    }
  }
}

TEST(DocumentBudget, TheElementCapCountsWhatTheParserMade) {
  // 28 KB of markup that the tree builder turns into 32,000 elements.
  BudgetFixture fixture;
  fixture.Load(Repeat("<a><b><p>x</a>", 2000) + "<p id=last>end</p>");
  // The markup has only 6,001 start tags, so a count above 15,000 shows that elements the tree
  // builder repeats by itself are included. A cap on tags in the source would miss them.
  EXPECT_GT(detail::SubtreeElements(*fixture.document->RootNode()), 15000u);
  BudgetFixture remote(kRemote);
  remote.Load(Repeat("<a><b><p>x</a>", 2000) + "<p id=last>end</p>");
  EXPECT_EQ(remote.document->ElementCount(), kRemoteBudget.elements);
  EXPECT_FALSE(remote.ById("last"));  // the document ends at its last allowed element
  EXPECT_THAT(remote.reports, ::testing::Contains("htmlkit: https://ads.example/banner: cut at the element cap (512)"));
}

TEST(DocumentBudget, TheParserStopsAtItsMemoryBudgetAndTheBeginningStillShows) {
  // 8.7 KB that the tree builder makes 158,160 elements and 400 MB of.
  BudgetFixture fixture(kRemote);
  // Relies on the order of HostilePages: the fourth entry must stay the one that exhausts the
  // parser's memory. The paragraph in front of it shows that what was parsed before the stop is
  // kept.
  fixture.Load("<p id=intro>Intro</p>" + Veilpath::testing::HostilePages()[3].markup);
  EXPECT_EQ(fixture.ById("intro").Text(), "Intro");
  EXPECT_LE(fixture.document->ElementCount(), kRemoteBudget.elements);
  EXPECT_EQ(std::count_if(fixture.reports.begin(), fixture.reports.end(),
                          [](const std::string& line) { return line.find("parser memory cap") != std::string::npos; }),
            1);
}

TEST(DocumentBudget, AnElementKeepsItsFirstAttributesUpToTheCap) {
  std::string page = "<div id=d";
  // Each quoted value ends in a '>', so code that took the first '>' for the end of the tag would
  // cut the element short and spill the rest into its text.
  for (int i = 0; i < 1000; ++i) page += " a" + std::to_string(i) + "='" + std::to_string(i) + ">'";
  page += ">x</div>";
  for (const auto& [origin, cap] :
       {std::pair{DocumentOrigin{}, kProgramBudget.attributes}, std::pair{kRemote, kRemoteBudget.attributes}}) {
    BudgetFixture fixture(origin);
    fixture.Load(page);
    const Element div = fixture.ById("d");
    ASSERT_TRUE(div);
    EXPECT_EQ(div.Raw()->attributes.List().size(), cap);
    EXPECT_EQ(div.AttributeOr("a0"), "0>");
    // The id takes one place under the cap, so the numbered attributes kept run from a0 to a(cap -
    // 2). With a cap of 8, for example, id and a0 to a6 stay and a7 is the first to go.
    EXPECT_EQ(div.AttributeOr("a" + std::to_string(cap - 2)), std::to_string(cap - 2) + ">");
    EXPECT_FALSE(div.HasAttribute("a" + std::to_string(cap - 1)));
    // The attributes that were cut must vanish with their tag and not turn up as text.
    EXPECT_EQ(div.Text(), "x");
    EXPECT_THAT(fixture.reports, ::testing::Contains(HasSubstr("cut at the attribute cap"))) << "the cut is told";
  }
}

TEST(DocumentBudget, TheTagGuardCutsAttributesAsTheTokenizerCountsThem) {
  struct Case {
    std::string_view markup;
    std::string_view guarded;
  };
  // With a limit of 2, the third attribute goes and the blank or slash before it stays. The rows
  // cover a '>' inside quotes, a closing quote directly followed by the next name, blanks around
  // '=', slashes as separators, a self-closing slash that must survive, end tags, a tag exactly at
  // the limit, and a tag that the input leaves open.
  for (const auto& [markup, guarded] : {
           Case{"<div a b c>x", "<div a b >x"},
           Case{"<div a='1>' b=\"2\" c=3>x", "<div a='1>' b=\"2\" >x"},
           Case{"<div a=\"1\"b=2 c>x", "<div a=\"1\"b=2 >x"},
           Case{"<div a = 1 b c>x", "<div a = 1 b >x"},
           Case{"<div a/b/c>x", "<div a/b/>x"},
           Case{"<br a b c/>x", "<br a b />x"},
           Case{"</div a b c>x", "</div a b >x"},
           Case{"<div a b>x", "<div a b>x"},
           Case{"<div a b c", "<div a b "},
       }) {
    EXPECT_EQ(detail::GuardTags(markup, 2), guarded) << markup;
  }
}

TEST(DocumentBudget, MarkupSetLaterSharesTheDocumentsElementBudget) {
  BudgetFixture fixture(kRemote);
  fixture.Load("<div id=box><frame id=f></frame></div>" + Repeat("<p>x</p>", 400));
  // One less for the frame element f, which the first SetInnerHtml on its parent will remove. What
  // is left is the count of everything outside the box's content.
  const std::size_t before = fixture.document->ElementCount() - 1;
  // A frame's document has a budget of its own.
  ASSERT_TRUE(fixture.document->LoadFrame(fixture.ById("f"), Repeat("<p>x</p>", 300), kRemote));
  // Still only f itself on top of that base: the 300 paragraphs loaded into the frame are not
  // charged to the outer document.
  EXPECT_EQ(fixture.document->ElementCount(), before + 1);
  // The 400 new elements do not fit beside the 400 paragraphs under a cap of 512. The call still
  // succeeds and fills the document exactly to the cap.
  ASSERT_TRUE(fixture.ById("box").SetInnerHtml(Repeat("<i>y</i>", 400)));
  EXPECT_EQ(fixture.document->ElementCount(), kRemoteBudget.elements);
  // New content takes the place of the old.
  ASSERT_TRUE(fixture.ById("box").SetInnerHtml("<i>z</i>"));
  // The old content's elements are given back, so one new element leads to the same count as the
  // single frame did.
  EXPECT_EQ(fixture.document->ElementCount(), before + 1);
  // Elements added by hand count too.
  const Element list = fixture.document->CreateElement("ul");
  ASSERT_TRUE(fixture.document->Body().Append(list));
  // Ends only when an item is no longer taken, so without the cap this loop would never stop.
  while (list.Append(fixture.document->CreateElement("li"))) {
  }
  EXPECT_EQ(fixture.document->ElementCount(), kRemoteBudget.elements);
}

// Answers frames with markup of more frames and pictures, as a hostile server would.
class RecordingHost : public DocumentHost {
 public:
  // Hands over a frame's markup before it returns, so the requests of nested frames arrive inside
  // the request for their outer frame. Pictures are recorded but get no data.
  LoadResult OnLoadData(Document& document, const LoadRequest& request) override {
    requested.push_back(request.url);
    if (request.kind == DataKind::kHtml) document.DataReady(request.url, frame_page);
    return LoadResult::kOk;
  }
  std::string frame_page = Repeat("<img src=p.png>", 10) + Repeat("<frame src=f.htm></frame>", 3);
  std::vector<std::string> requested;
};

std::size_t FrameRequests(const RecordingHost& host) {
  return static_cast<std::size_t>(std::count_if(host.requested.begin(), host.requested.end(),
                                                [](const std::string& url) { return url.ends_with("f.htm"); }));
}

TEST(DocumentBudget, ADocumentFromTheNetworkAsksForLittleWithItsFramesTogether) {
  const std::string page = Repeat("<img src=i.png>", 30) + Repeat("<frame src=f.htm></frame>", 10);
  for (const bool remote : {false, true}) {
    BudgetFixture fixture(remote ? kRemote : DocumentOrigin{});
    RecordingHost host;
    // Must come before Load, because the requests are made while the page is loaded.
    fixture.document->SetHost(&host);
    fixture.Load(page);
    const auto frames = FrameRequests(host);
    if (remote) {
      // The 30 pictures stand before the frames in the markup and use up the whole load budget, so
      // the total stops exactly there.
      EXPECT_EQ(host.requested.size(), kRemoteBudget.loads);
      EXPECT_EQ(frames, 0u);  // the pictures came first
    } else {
      // Each frame asks for three more, so ten frames lead to 30, then 90, then 270, with ten
      // pictures in each frame's markup.
      EXPECT_GT(host.requested.size(), 1000u);  // frames in frames, four levels deep
    }
    // The host is declared after the fixture and destroyed before it, so the document must let go
    // of its pointer first.
    fixture.document->SetHost(nullptr);
  }
  // What the frames ask for counts with their outer document's requests.
  for (const std::string& frame_page :
       {Repeat("<img src=p.png>", 10) + "<frame src=f.htm></frame>", std::string("x")}) {
    BudgetFixture fixture(kRemote);
    RecordingHost host;
    host.frame_page = frame_page;
    fixture.document->SetHost(&host);
    fixture.Load(Repeat("<frame src=f.htm></frame>", 10));
    EXPECT_LE(FrameRequests(host), kRemoteBudget.frames);
    // Frames answered with "x" ask for nothing more, so the frame cap alone sets the total. Frames
    // with pictures go on asking until the shared load budget is spent.
    EXPECT_EQ(host.requested.size(), frame_page == "x" ? kRemoteBudget.frames : kRemoteBudget.loads);
    fixture.document->SetHost(nullptr);
  }
}

TEST(DocumentBudget, StyleSheetsPastTheBudgetAreLeftOut) {
  const std::string sheet = Repeat("p { color: red }\n", 1000);  // 17 KB
  for (const bool remote : {false, true}) {
    BudgetFixture fixture(remote ? kRemote : DocumentOrigin{});
    fixture.Load("<style>" + sheet + "</style><p>x</p>");
    fixture.document->AddStyleSheet(sheet, "");
    fixture.document->AddStyleSheet(sheet, "");
    // Each sheet is 17,000 bytes. The remote budget has room for the first but not for a second;
    // the program's holds all three.
    EXPECT_EQ(fixture.document->PageStyleSheets().size(), remote ? 1u : 3u);
    // Asked again to show that repeating the query does not repeat the report. Two sheets are left
    // out, yet there is one line for them.
    fixture.document->PageStyleSheets();
    EXPECT_EQ(fixture.reports.size(), remote ? 1u : 0u);
  }
}

}  // namespace
}  // namespace platform::htmlkit::testing
