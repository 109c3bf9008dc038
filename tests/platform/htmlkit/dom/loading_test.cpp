/*
 * Checks how a document obtains the style sheets, images and frame pages its markup names, and how
 * relative addresses are resolved. A request can be answered by the host during the callback, by
 * the kit's data loader, or later by a fetcher whose result is passed back through the request's
 * id. The resource host logs requests and notifications in one list, so the tests can compare
 * their order. Hosts, fetchers and resources are set up before the markup is loaded, because
 * loading it issues the requests.
 */
#include "platform/htmlkit/dom/url.h"
#include "tests/platform/htmlkit/dom/dom_test_support.h"

#include <gtest/gtest.h>

#include <map>

namespace platform::htmlkit::testing {
namespace {

// A host that serves "res:" resources from a table and records what happens.
class ResourceHost : public DocumentHost {
 public:
  // The request is logged before anything is decided, so discarded and unknown ones show up as
  // well. An address that is not in the table still gets kOk, just with no data delivered.
  LoadResult OnLoadData(Document& document, const LoadRequest& request) override {
    log.push_back("load " + std::to_string(static_cast<int>(request.kind)) + " " + request.url);
    if (discard_images && request.kind == DataKind::kImage) return LoadResult::kDiscard;
    const auto found = resources.find(request.url);
    if (found != resources.end()) {
      // The data is handed over while the document is still inside its own request. For a frame,
      // the inner page therefore loads and logs its lines before this call returns.
      EXPECT_TRUE(document.DataReady(request.url, found->second));
    }
    return LoadResult::kOk;
  }
  void OnDocumentLoaded(Document& document, const Element& root) override {
    // The root of a frame's page has a parent, while the root of a top document has none; the
    // suffix records that difference.
    log.push_back("loaded " + document.Origin().url + (root.Parent() ? " (frame)" : ""));
  }
  void OnDocumentComplete(Document& document, const Element&) override {
    log.push_back("complete " + document.Origin().url);
  }

  // Keyed by the resolved address, so a link to look.css on the page res:main is looked up as
  // "res:look.css".
  std::map<std::string, std::string> resources;
  std::vector<std::string> log;
  bool discard_images = false;
};

std::string JoinedLines(const std::vector<std::string>& log) {
  std::string joined;
  for (const auto& entry : log) joined += entry + "\n";
  return joined;
}

TEST(DomLoading, AsksTheHostForStyleSheetsImagesAndFramesByKind) {
  ResourceHost host;
  DomFixture fixture;
  // The origin's address serves as the base for the relative links below, so the fixture's default
  // document is replaced before the host is set.
  fixture.document =
      std::make_unique<Document>(fixture.kit, DocumentOrigin{DocumentOrigin::Kind::kProgram, "res:main"});
  fixture.document->SetHost(&host);
  host.resources["res:look.css"] = "#content { color: red }";
  host.resources["res:page_status"] = "<body id='inside'>status</body>";
  host.discard_images = true;
  fixture.document->LoadHtml(R"(<head><link rel="stylesheet" href="look.css"></head>
      <body><img src="images/bg.png"><frame id="content" src="page_status"><frame id="none" src="missing"></body>)");
  // The page is reported as loaded before its resources are requested. The served frame loads and
  // completes in the middle of the list, ahead of the outer page. The missing one gives no
  // document, yet it does not keep the outer page from completing.
  EXPECT_EQ(JoinedLines(host.log),
            "loaded res:main\n"
            "load 2 res:look.css\n"
            "load 1 res:images/bg.png\n"
            "load 0 res:page_status\n"
            "loaded res:page_status (frame)\n"
            "complete res:page_status\n"
            "load 0 res:missing\n"
            "complete res:main\n");
  EXPECT_EQ(fixture.document->PageStyleSheets().back().text, "#content { color: red }");
  EXPECT_EQ(fixture.ById("content").ComputedStyle("color"), "red");
  // The host discarded the image, so no data is stored for it even though it was requested.
  EXPECT_EQ(fixture.document->ImageData("res:images/bg.png"), nullptr);
  Document* frame = fixture.ById("content").FrameDocument();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->Origin().kind, DocumentOrigin::Kind::kProgram);
  EXPECT_EQ(fixture.ById("inside").Text(), "status");
  EXPECT_EQ(fixture.ById("none").FrameDocument(), nullptr);
  EXPECT_TRUE(fixture.document->IsComplete());
}

TEST(DomLoading, RemoteFrameDocumentsArriveLaterAndRecordTheirOrigin) {
  ResourceHost host;
  QueuedFetcher fetcher;
  DomFixture fixture;
  fixture.document->SetHost(&host);
  fixture.document->SetFetcher(&fetcher);
  // The frame has no src, so its content comes from the explicit requests below.
  fixture.Load(R"(<body><frame id="banner"></frame></body>)");
  host.log.clear();
  // The host has no entry for this address, so the request passes on to the fetcher, which queues
  // it. The frame stays without a document until the request is completed.
  fixture.document->RequestData(fixture.ById("banner"), "https://ads.example/banner", DataKind::kHtml);
  fixture.document->RequestData(fixture.ById("banner"), "file:///etc/passwd", DataKind::kHtml);
  ASSERT_EQ(fetcher.started.size(), 1u);  // the file URL is nobody's to load
  EXPECT_EQ(fixture.ById("banner").FrameDocument(), nullptr);

  // The id ties the answer to the waiting request and thereby to the frame and the address, which
  // becomes the new document's origin. Completing it uses the id up, so the second answer is
  // ignored.
  fixture.document->CompleteRequest(fetcher.started[0].id, std::string("<body><p id='ad'>Ad</p></body>"));
  Document* banner = fixture.ById("banner").FrameDocument();
  ASSERT_NE(banner, nullptr);
  EXPECT_EQ(banner->Origin().kind, DocumentOrigin::Kind::kRemote);
  EXPECT_EQ(banner->Origin().url, "https://ads.example/banner");
  EXPECT_EQ(fixture.ById("ad").Text(), "Ad");
  // An answer for a request that is gone changes nothing.
  fixture.document->CompleteRequest(fetcher.started[0].id, std::string("<body id='late'></body>"));
  EXPECT_FALSE(fixture.ById("late"));
}

TEST(DomLoading, FramesInsideFramesStopAtAFixedDepth) {
  ResourceHost host;
  DomFixture fixture;
  fixture.document->SetHost(&host);
  host.resources["res:again"] = R"(<body><frame src="res:again"></frame></body>)";
  fixture.document->SetBaseUrl("res:");
  fixture.Load(R"(<body><frame src="res:again"></frame></body>)");
  int depth = 0;
  // Walks down through the first frame of each document and counts the levels below the top one.
  // The page contains itself, so only the depth limit ends the chain: four nested documents exist
  // and the innermost has no frame document.
  for (Document* at = fixture.document.get(); !at->FrameDocuments().empty(); at = at->FrameDocuments().front()) {
    ++depth;
  }
  EXPECT_EQ(depth, 4);
}

TEST(DomLoading, TheProgramsDataLoaderAnswersWhatTheHostLeftOpen) {
  DomFixture fixture;
  // No host is set here, so the kit's loader is asked. Returning nullopt leaves a request
  // unanswered. The checkbox control type can only come from the rule in this sheet, which proves
  // that it was loaded and applied.
  fixture.kit->SetDataLoader([](std::string_view url, DataKind kind) -> std::optional<std::string> {
    if (url == "res:common.css" && kind == DataKind::kStyle) return std::string("p { behavior: checkbox }");
    return std::nullopt;
  });
  fixture.document->SetBaseUrl("res:page");
  fixture.Load(R"(<head><link rel="stylesheet" href="common.css"></head><body><p id="p"></p></body>)");
  EXPECT_EQ(fixture.ById("p").GetControlType(), ControlType::kCheckBox);
}

TEST(DomUrl, ResolvesAgainstTheBase) {
  // A relative address replaces what follows the base's last slash, query included, so
  // /a/b.html?q=1 with c.css gives /a/c.css. Without a slash, as in res:main, it follows the
  // scheme directly. A leading slash keeps the host, two slashes keep just the scheme, and an
  // empty base leaves the address unchanged.
  const std::tuple<std::string_view, std::string_view, std::string_view> cases[] = {
      {"res:pages/main.htm", "img/x.png", "res:pages/img/x.png"},
      {"res:main", "look.css", "res:look.css"},
      {"https://host:8443/a/b.html?q=1", "c.css", "https://host:8443/a/c.css"},
      {"https://host/a/b.html", "/root.css", "https://host/root.css"},
      {"https://host", "x", "https://host/x"},
      {"https://host/a", "//cdn/x", "https://cdn/x"},
      {"res:a", "https://other/x", "https://other/x"},
      {"", "relative", "relative"},
  };
  for (const auto& [base, url, expected] : cases) EXPECT_EQ(ResolveUrl(base, url), expected) << base << " + " << url;
}

}  // namespace
}  // namespace platform::htmlkit::testing
