#include "tests/platform/htmlkit/dom/dom_test_support.h"

#include <gtest/gtest.h>

#include <map>

namespace platform::htmlkit::testing {
namespace {

// When, during the load of a frame's page, the host replaces a document.
enum class When { kFrameLoaded, kFrameLoadData, kFrameComplete };
// What it replaces: the frame's document, or the window's whole document.
enum class What { kFrameDocument, kTopDocument };

// Serves "res:" pages and, once, replaces a document from inside a
// notification about the page "res:first", as pages that load another page
// when they are loaded do.
class ReplacingHost : public DocumentHost {
 public:
  ReplacingHost(Document& top, When when, What what) : top_(top), when_(when), what_(what) {}

  LoadResult OnLoadData(Document& document, const LoadRequest& request) override {
    log.push_back("load " + request.url + " for " + document.Origin().url);
    if (when_ == When::kFrameLoadData && document.Origin().url == "res:first" && Replace(document)) {
      return LoadResult::kOk;
    }
    if (const auto found = resources.find(request.url); found != resources.end()) {
      document.DataReady(request.url, found->second);
    }
    return LoadResult::kOk;
  }
  void OnDocumentLoaded(Document& document, const Element&) override {
    log.push_back("loaded " + document.Origin().url);
    if (when_ == When::kFrameLoaded && document.Origin().url == "res:first") Replace(document);
  }
  void OnDocumentComplete(Document& document, const Element&) override {
    log.push_back("complete " + document.Origin().url);
    if (when_ == When::kFrameComplete && document.Origin().url == "res:first") Replace(document);
  }

  std::map<std::string, std::string> resources;
  std::vector<std::string> log;

 private:
  bool Replace(Document& document) {
    if (replaced_) return false;
    replaced_ = true;
    log.push_back("replace");
    if (what_ == What::kTopDocument) {
      top_.LoadHtml(R"(<body><p id="second">the window's next page</p></body>)");
      return true;
    }
    const Element frame = document.FrameElement();
    frame.GetDocument()->LoadFrame(frame, R"(<body><p id="second">the frame's next page</p></body>)",
                                   DocumentOrigin{DocumentOrigin::Kind::kProgram, "res:second"});
    return true;
  }

  Document& top_;
  When when_;
  What what_;
  bool replaced_ = false;
};

// A document the host replaces while it tells the host about it stays alive
// until the notification returns and then reports nothing more.
TEST(DomReentry, ReplacingADocumentFromItsOwnNotificationIsSafe) {
  const struct {
    const char* name;
    When when;
    What what;
    bool nested;  // "res:first" is a frame inside a frame
  } cases[] = {
      {"frame loaded, frame replaced", When::kFrameLoaded, What::kFrameDocument, false},
      {"frame loaded, window replaced", When::kFrameLoaded, What::kTopDocument, false},
      {"frame's picture asked for, frame replaced", When::kFrameLoadData, What::kFrameDocument, false},
      {"frame's picture asked for, window replaced", When::kFrameLoadData, What::kTopDocument, false},
      {"frame complete, frame replaced", When::kFrameComplete, What::kFrameDocument, false},
      {"frame complete, window replaced", When::kFrameComplete, What::kTopDocument, false},
      {"inner frame loaded, window replaced", When::kFrameLoaded, What::kTopDocument, true},
      {"inner frame's picture asked for, window replaced", When::kFrameLoadData, What::kTopDocument, true},
      {"inner frame loaded, inner frame replaced", When::kFrameLoaded, What::kFrameDocument, true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    DomFixture fixture;
    fixture.document =
        std::make_unique<Document>(fixture.kit, DocumentOrigin{DocumentOrigin::Kind::kProgram, "res:main"});
    ReplacingHost host(*fixture.document, test.when, test.what);
    fixture.document->SetHost(&host);
    host.resources["res:first"] = R"(<body><p id="first">first</p><img src="res:pic.png"><p id="after"></p></body>)";
    host.resources["res:outer"] = R"(<body><frame id="inner" src="res:first"></frame></body>)";
    host.resources["res:pic.png"] = "picture";
    fixture.Load(std::string(R"(<body><frame id="frame" src=")") + (test.nested ? "res:outer" : "res:first") +
                 R"("></frame><p id="top"></p></body>)");

    EXPECT_TRUE(fixture.ById("second")) << Names(fixture.document->Root().Select("*"));
    EXPECT_FALSE(fixture.ById("first"));
    EXPECT_EQ(fixture.ById("top").IsAttached(), test.what == What::kFrameDocument);
    EXPECT_TRUE(fixture.document->IsComplete());
    // Once replaced, the first page asks for nothing and is never reported again.
    const auto replaced = std::find(host.log.begin(), host.log.end(), "replace");
    ASSERT_NE(replaced, host.log.end());
    for (auto entry = replaced; entry != host.log.end(); ++entry) {
      EXPECT_EQ(entry->find("res:first"), std::string::npos) << *entry;
    }
  }
}

// An element handler of a frame's page that replaces that page while the
// event is still on its way through the frame's document.
TEST(DomReentry, HandlerReplacingItsOwnFrameDuringAnEvent) {
  class Replacer : public EventHandler {
   public:
    explicit Replacer(Element frame) : frame_(std::move(frame)) {}
    std::uint32_t Subscription() const override { return group::kBehaviorEvent | group::kMethodCall; }
    bool OnEvent(const Element&, BehaviorEvent&) override {
      Replace();
      return false;
    }
    bool OnScriptCall(const Element&, ScriptCall&) override {
      Replace();
      return false;
    }

   private:
    void Replace() const { frame_.GetDocument()->LoadFrame(frame_, "<body><p id=next></p></body>", DocumentOrigin{}); }
    Element frame_;
  };
  DomFixture fixture;
  for (int round = 0; round < 2; ++round) {
    fixture.Load("<body><frame id=frame></frame></body>");
    fixture.document->LoadFrame(fixture.ById("frame"), "<body><div id=outer><p id=inner></p></div></body>", {});
    fixture.ById("outer").AttachHandler(std::make_shared<Replacer>(fixture.ById("frame")));
    const Element inner = fixture.ById("inner");
    if (round == 0) {
      inner.SendEvent(event::kButtonClick, inner);
    } else {
      EXPECT_EQ(inner.CallScriptMethod("Anything", {}), std::nullopt);
    }
    EXPECT_TRUE(fixture.ById("next"));
    EXPECT_FALSE(inner.IsAttached());
  }
}

}  // namespace
}  // namespace platform::htmlkit::testing
