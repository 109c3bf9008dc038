// The kit as the client's main window uses it: a page shaped like the main
// window loaded through the resource callback, a banner frame from a loopback
// HTTPS server trusted through the test CA, repaints after attribute changes,
// clicks and keys through the X server, and a hostile remote document.
#include "platform/htmlkit/dom/events.h"
#include "platform/htmlkit/dom/html_parser.h"
#include "platform/htmlkit/gtk/main_loop_dispatcher.h"
#include "platform/htmlkit/load/loader.h"
#include "tests/fixtures/htmlkit/hostile_pages.h"
#include "tests/fixtures/htmlkit/main_window_page.h"
#include "tests/fixtures/htmlkit/png.h"
#include "tests/fixtures/loopback_server.h"
#include "tests/fixtures/test_pki.h"
#include "tests/platform/htmlkit/gtk/gui_test_support.h"

#include <cairo.h>
#include <gdk/gdk.h>

#include <map>

namespace platform::htmlkit::testing {
namespace {

using Veilpath::testing::LoopbackServer;
using Veilpath::testing::ScriptedAnswer;
using Veilpath::testing::TestPki;

// Serves the program's "res:" resources and records every request.
class ProgramHost : public DocumentHost {
 public:
  LoadResult OnLoadData(Document& document, const LoadRequest& request) override {
    requested.push_back(request.url);
    const auto found = resources.find(request.url);
    if (found != resources.end()) document.DataReady(request.url, found->second);
    return LoadResult::kOk;
  }
  std::map<std::string, std::string> resources;
  std::vector<std::string> requested;
};

// What the UI library does with the page's clicks: commands by element id or name.
class Commands : public EventHandler {
 public:
  std::uint32_t Subscription() const override { return group::kBehaviorEvent; }
  bool OnEvent(const Element&, BehaviorEvent& event) override {
    if (event.code != event::kButtonClick && event.code != event::kMenuItemClick) return false;
    const std::string command = event.target.AttributeOr("qv_command", event.target.AttributeOr("id"));
    if (event.target.AttributeOr("name") == "start_location") {
      chosen = event.target.AttributeOr("value");
      event.target.GetDocument()->HidePopup(event.target.GetDocument()->Root().SelectFirst("#popup"));
      return true;
    }
    if (command == "dropdown") {
      Document& document = *event.target.GetDocument();
      document.ShowPopup(document.Root().SelectFirst("#popup"), document.Root().SelectFirst("#anchor"),
                         kPopupBelowAnchor);
      return true;
    }
    return false;
  }
  std::string chosen;
};

// Takes the loader and host off the document before they go.
struct Attached {
  Attached(Document& document, DocumentHost& host, Fetcher& fetcher) : document_(document) {
    document.SetHost(&host);
    document.SetFetcher(&fetcher);
  }
  ~Attached() {
    document_.SetHost(nullptr);
    document_.SetFetcher(nullptr);
  }
  Attached(const Attached&) = delete;
  Attached& operator=(const Attached&) = delete;
  Document& document_;
};

LoaderOptions TrustingTheTestCa(const TestPki& pki) {
  LoaderOptions options;
  options.ca_file = pki.CaFile();
  return options;
}

// A loopback HTTPS server the window's loader trusts, and the program's
// resources, attached to a document.
struct Served {
  explicit Served(Document& document) : attached(document, host, loader) {}
  std::string Url(const std::string& path) const { return "https://localhost:" + std::to_string(server.Port()) + path; }

  TestPki pki;
  LoopbackServer server{pki.Valid()};
  ProgramHost host;
  Loader loader{TrustingTheTestCa(pki), MainLoopDispatcher()};
  Attached attached;
};

class AcceptanceTest : public GuiTest {
 protected:
  std::uint32_t ScreenPixel(const Element& element) {
    const auto box = html->GetView().Box(element);
    EXPECT_TRUE(box);
    GdkPixbuf* pixel = gdk_pixbuf_get_from_window(gtk_widget_get_window(html->Canvas()), box->x + box->width / 2,
                                                  box->y + box->height / 2, 1, 1);
    if (pixel == nullptr) return 0;
    const guchar* rgb = gdk_pixbuf_get_pixels(pixel);
    const std::uint32_t value = (std::uint32_t{rgb[0]} << 16) | (std::uint32_t{rgb[1]} << 8) | rgb[2];
    g_object_unref(pixel);
    return value;
  }
};

TEST_F(AcceptanceTest, TheMainWindowPageLoadsRepaintsAndAnswers) {
  Served served(*document);
  served.server.Script(
      "/banner", ScriptedAnswer{200, "<body style='background-color:#0080ff'><p id='ad'>Ad</p></body>", "text/html"});
  ProgramHost& host = served.host;
  host.resources["res:images/bg-amsterdam.png"] = Veilpath::testing::SolidPng(16, 16, 0x008000);
  document->SetBaseUrl("res:");
  auto commands = std::make_shared<Commands>();
  document->AttachWindowHandler(commands);
  Show(Veilpath::testing::MainWindowPage(), 800, 560);

  // The banner comes from the network, into its frame.
  const std::string banner_url = served.Url("/banner");
  document->RequestData(ById("banner"), banner_url, DataKind::kHtml);
  ASSERT_TRUE(PumpUntil([&] { return static_cast<bool>(ById("ad")); }));
  EXPECT_EQ(ById("banner").FrameDocument()->Origin().kind, DocumentOrigin::Kind::kRemote);
  EXPECT_TRUE(PumpUntil([&] { return ScreenPixel(ById("banner")) == 0x0080FFu; }));

  // Attribute changes repaint the window; a picture the new rule names comes
  // through the resource callback.
  document->Body().SetAttribute("status", "disconnected");
  EXPECT_TRUE(PumpUntil([&] { return ScreenPixel(ById("indicator")) == 0xD03030u; }));
  document->Body().SetAttribute("status", "connected");
  EXPECT_TRUE(PumpUntil([&] { return ScreenPixel(ById("indicator")) == 0x20B040u; }));
  document->Body().SetAttribute("location", "amsterdam");
  EXPECT_TRUE(PumpUntil([&] { return ScreenPixel(ById("map")) == 0x008000u; }));
  EXPECT_NE(std::find(host.requested.begin(), host.requested.end(), "res:images/bg-amsterdam.png"),
            host.requested.end());

  // A click opens the 50-item location menu at its anchor; a click there chooses.
  Click(ById("anchor"));
  ASSERT_TRUE(PumpUntil([&] { return html->PopupWindows().size() == 1; }));
  EXPECT_EQ(document->Root().Select("#popup li").size(), 50u);
  Click(ById("loc3"));
  EXPECT_TRUE(PumpUntil([&] { return commands->chosen == "3" && html->PopupWindows().empty(); }));

  // Keys: the settings pane's check box by Space, its drop-down by the arrows.
  document->Body().SetAttribute("pane", "settings");
  ASSERT_TRUE(PumpUntil([&] { return html->GetView().Box(ById("shortcut")).has_value(); }));
  document->SetFocus(ById("shortcut"), true);
  PressKey("space");
  EXPECT_TRUE(PumpUntil([&] { return (ById("shortcut").State() & state::kChecked) != 0; }));
  document->SetFocus(ById("autoconnect"), true);
  PressKey("Down");
  EXPECT_TRUE(PumpUntil([&] { return ById("autoconnect").GetValue() == Value("2"); }));
}

TEST_F(AcceptanceTest, AHostileFrameDocumentNeitherCrashesNorReadsFiles) {
  std::string hostile = R"html(<head><link rel="stylesheet" href="file:///etc/passwd">
      <style>@import "file:///etc/passwd"; body { background-image: url(file:///etc/shadow) }</style>
      <script>while (true) {}</script></head><body id="hostile">
      <frame src="file:///etc/passwd"></frame><img src="file:///etc/hostname"><img src="/huge.png">
      <iframe src="https://localhost/"></iframe>)html";
  for (int i = 0; i < 50000; ++i) hostile += "<div><span>";
  hostile += "deep</body>";
  std::string huge = Veilpath::testing::SolidPng(1, 1, 0);
  const char side[4] = {0x00, 0x00, 0x75, 0x30};  // 30000 pixels each way, announced in the header
  huge.replace(16, 4, side, 4);
  huge.replace(20, 4, side, 4);
  Served served(*document);
  served.server.Script("/hostile", ScriptedAnswer{200, hostile, "text/html"});
  served.server.Script("/huge.png", ScriptedAnswer{200, huge, "image/png"});
  const Loader& loader = served.loader;
  Show(Veilpath::testing::MainWindowPage(), 800, 560);
  document->RequestData(ById("banner"), served.Url("/hostile"), DataKind::kHtml);
  ASSERT_TRUE(PumpUntil([&] { return static_cast<bool>(ById("hostile")); }, std::chrono::milliseconds(10000)));
  Document* frame = ById("banner").FrameDocument();
  ASSERT_NE(frame, nullptr);
  ASSERT_TRUE(
      PumpUntil([&] { return loader.Pending() == 0 && frame->IsComplete(); }, std::chrono::milliseconds(10000)));
  Pump(std::chrono::milliseconds(100));
  // The file URLs were asked of the program (it answers none) and never loaded by the kit.
  for (const char* url : {"file:///etc/passwd", "file:///etc/hostname", "file:///etc/shadow"}) {
    EXPECT_EQ(frame->ImageData(url), nullptr) << url;
  }
  EXPECT_EQ(ById("hostile").SelectFirst("frame").FrameDocument(), nullptr);
  for (const auto& request : served.server.Requests()) EXPECT_EQ(request.target.find("etc"), std::string::npos);
  EXPECT_EQ(frame->ImageData(served.Url("/huge.png"))->size(), huge.size());
  // The page around it still answers.
  document->Body().SetAttribute("status", "connected");
  EXPECT_TRUE(PumpUntil([&] { return ScreenPixel(ById("indicator")) == 0x20B040u; }));
}

TEST_F(AcceptanceTest, HostilePagesInTheBannerStayWithinTheirBudgetAndThePageStillAnswers) {
  Served served(*document);
  const auto pages = Veilpath::testing::HostilePages();
  for (std::size_t i = 0; i < pages.size(); ++i) {
    served.server.Script("/hostile" + std::to_string(i), ScriptedAnswer{200, pages[i].markup, "text/html"});
  }
  const Loader& loader = served.loader;
  Show(Veilpath::testing::MainWindowPage(), 800, 560);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE(pages[i].name);
    const std::string url = served.Url("/hostile" + std::to_string(i));
    document->RequestData(ById("banner"), url, DataKind::kHtml);
    ASSERT_TRUE(PumpUntil(
        [&] {
          const Document* frame = ById("banner").FrameDocument();
          return frame != nullptr && frame->Origin().url == url && frame->IsComplete() && loader.Pending() == 0;
        },
        std::chrono::milliseconds(10000)));
    const Document& frame = *ById("banner").FrameDocument();
    EXPECT_EQ(frame.Origin().kind, DocumentOrigin::Kind::kRemote);
    EXPECT_LE(frame.ElementCount(), kRemoteBudget.elements);
    EXPECT_LE(detail::SubtreeDepth(*frame.RootNode()), kRemoteBudget.depth);
    // Status changes still repaint the window around it.
    const char* status = i % 2 == 0 ? "connected" : "disconnected";
    document->Body().SetAttribute("status", status);
    EXPECT_TRUE(PumpUntil([&] { return ScreenPixel(ById("indicator")) == (i % 2 == 0 ? 0x20B040u : 0xD03030u); }));
  }
}

}  // namespace
}  // namespace platform::htmlkit::testing
