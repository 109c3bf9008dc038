// A browser window's pages against the real engine, acting as the user does
// (XTest clicks): what one click lets a page open, what a page may open in
// the user's browser without one, what goes with the window, and pages the
// window shows again by Back and Forward.
#include "client/browser/chrome/cef_window.h"
#include "platform/os/utf8.h"
#include "tests/client/browser/chrome/browser_pages_fixture.h"
#include "tests/fixtures/gui_input/gui_input.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>

namespace {

using namespace Veilpath::testing;

constexpr auto kWindowBound = std::chrono::milliseconds(15000);

class BrowserWindows : public BrowserPages {
 protected:
  // Where a pop-up's window lies on the screen, once it shows.
  static bool PopUpOrigin(WebKitWebView* view, int& x, int& y) {
    GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));
    if (!gtk_widget_get_mapped(window)) return false;
    gdk_window_get_origin(gtk_widget_get_window(window), &x, &y);
    return true;
  }
};

// A link of the given size at the page's top left that opens `url` in a new window.
std::string LinkTo(const std::string& url, int width, int height) {
  return "<a href=\"" + url +
         "\" target=\"_blank\" style=\"position:absolute;left:0;top:0;width:" + std::to_string(width) +
         "px;height:" + std::to_string(height) + "px;background:#808080\">open</a>";
}

TEST_F(BrowserWindows, OneClickOpensOnePopUpAndNoPageOfTheWindowRollsTheLog) {
  // One click: the page asks for 60 pop-ups. Each pop-up's pages call the
  // program and ask for plain http frames and the user's location, page
  // after page, until the window's allowance of log lines is spent.
  https_->Script("/hostile/sixty.htm", Page(R"JS(
function sixty() { for (var i = 0; i < 60; i++) window.open('/hostile/refusing.htm?' + i + '&0'); }
)JS",
                                            "<div onclick=\"sixty()\" style=\"position:absolute;left:0;top:0;"
                                            "width:400px;height:300px;background:#808080\"></div>"));
  https_->Script("/hostile/refusing.htm", Page(R"JS(
var parts = location.search.slice(1).split('&');
var round = Number(parts[1]);
window.addEventListener('load', function () {
  for (var i = 0; i < 6; i++) {
    var frame = document.createElement('iframe');
    frame.src = 'http://127.0.0.1:1/' + round + '-' + i;
    document.body.appendChild(frame);
    navigator.geolocation.getCurrentPosition(function () {}, function () {});
  }
});
attack(row(), 2, function () {
  if (round < 32) location.replace('/hostile/refusing.htm?' + parts[0] + '&' + (round + 1));
  else document.title = 'done';
});
)JS"));
  const std::string opener = Hostile("/hostile/sixty.htm?sixty");
  RecordingOwner& owner = OpenBrowser(platform::os::WideFromUtf8(opener));
  ASSERT_TRUE(WaitForPagesLoaded(1));
  ASSERT_TRUE(PumpUntil([&] { return owner.Client()->Browser()->CommittedUrl() == opener; }, kWindowBound));
  int x = 0;
  int y = 0;
  gdk_window_get_origin(gtk_widget_get_window(window_), &x, &y);
  ClickAt(x + 200, y + 150);
  ASSERT_TRUE(PumpUntil([&] { return !PopUpViews().empty(); }, kWindowBound));
  Pump(std::chrono::milliseconds(500));
  EXPECT_EQ(PopUpViews().size(), 1u);
  // The pop-up goes through its pages; then the window closes.
  WebKitWebView* popup = PopUpViews().front();
  EXPECT_TRUE(PumpUntil([&] { return Evaluate(popup, "document.title") == "done"; }, std::chrono::seconds(30)))
      << Evaluate(popup, "location.search");
  EXPECT_EQ(CallsStartingWith(owner, "hostile"), 0u);
  CloseWindow(window_);  // the owner goes with it
  EXPECT_TRUE(PumpUntil([&] { return PopUpViews().empty(); }, kWindowBound));

  const std::string log = LogOfTest();
  EXPECT_NE(log.find("pop-up refused: https://localhost:"), std::string::npos) << log;
  EXPECT_NE(log.find("refusals not logged: "), std::string::npos) << log;
  // One window's share, far below the log's roll.
  EXPECT_LT(log.size(), 40000u) << log;
  EXPECT_FALSE(std::filesystem::exists(state_->path() / "log" / "quorvium.log.old"));
  EXPECT_TRUE(app_->opened.empty());
}

TEST_F(BrowserWindows, APagesOwnNavigationsOpenNothingOutsideAndThePageStays) {
  // Without a click, every 100 ms, to a page for the user's browser.
  https_->Script("/hostile/wander.htm", Page(R"JS(
var n = 0;
var timer = setInterval(function () {
  location.href = '/elsewhere.html?' + (++n);
  if (n === 40) { clearInterval(timer); setTimeout(function () { document.title = 'done'; }, 300); }
}, 100);
)JS"));
  // Only the 2 s between opens hold them back, not a browser still running.
  app_->opener->running = false;
  const std::string wander = Hostile("/hostile/wander.htm?wander");
  RecordingOwner& owner = OpenBrowser(platform::os::WideFromUtf8(wander));
  ASSERT_TRUE(WaitForPagesLoaded(1));
  ASSERT_TRUE(PumpUntil([&] { return Evaluate(owner, "document.title") == "done"; }, kWindowBound)) << LogOfTest();
  EXPECT_TRUE(app_->opened.empty()) << app_->opened.size() << " opened";
  EXPECT_EQ(owner.Client()->Browser()->CommittedUrl(), wander);
  EXPECT_EQ(Requests("/elsewhere.html"), 0u);
  const std::string log = LogOfTest();
  EXPECT_NE(log.find("opening outside refused: https://localhost:"), std::string::npos) << log;
  EXPECT_LT(log.size(), 4000u) << log;
}

TEST_F(BrowserWindows, ClosingAWindowClosesItsPopUpsAndTheirsAndNothingRunsAfter) {
  // The user opens a pop-up from the window's page, and another from that
  // one; both beacon as long as they run.
  https_->Script("/friendly/parent.htm", ScriptedAnswer{200,
                                                        "<html><body style=\"margin:0\">" +
                                                            LinkTo("/hostile/child.htm?1", 400, 300) + "</body></html>",
                                                        "text/html"});
  const std::string beacon =
      "setInterval(function () { new Image().src = '/alive?' + row() + '&' + Date.now(); }, 100);";
  https_->Script("/hostile/child.htm", Page(beacon, LinkTo("/hostile/child.htm?2", 640, 480)));
  int x = 0;
  int y = 0;
  RecordingOwner* shown = ShowFriendly("/friendly/parent.htm", x, y);
  ASSERT_NE(shown, nullptr) << LogOfTest();
  ClickAt(x + 200, y + 150);
  ASSERT_TRUE(PumpUntil([&] { return Requests("/alive?1") != 0; }, kWindowBound));
  WebKitWebView* first = PopUpViews().front();
  ASSERT_TRUE(PumpUntil([&] { return PopUpOrigin(first, x, y); }, kWindowBound));
  ClickAt(x + 320, y + 240);
  ASSERT_TRUE(PumpUntil([&] { return Requests("/alive?2") != 0; }, kWindowBound)) << LogOfTest();
  ASSERT_EQ(PopUpViews().size(), 2u);

  CloseWindow(window_);
  EXPECT_TRUE(PumpUntil([&] { return PopUpViews().empty(); }, std::chrono::milliseconds(3000)))
      << PopUpViews().size() << " pop-ups left";
  // A beacon a page sent as it went may still be on its way.
  Pump(std::chrono::milliseconds(300));
  const std::size_t beacons = Requests("/alive");
  const std::size_t opened = app_->opened.size();
  Pump(std::chrono::milliseconds(1500));
  EXPECT_EQ(Requests("/alive"), beacons) << "a pop-up's page still runs";
  EXPECT_EQ(app_->opened.size(), opened);
  EXPECT_TRUE(app_->opened.empty());
  EXPECT_EQ(LogOfTest().find("load failed"), std::string::npos) << LogOfTest();
}

TEST_F(BrowserWindows, EveryCallOfAPageShownAgainByBackOrForwardIsAnswered) {
  // The page calls as it is shown; its answers are counted for the session.
  https_->Script("/friendly/shown.htm", ScriptedAnswer{200, R"(<html><body><script>
window.addEventListener('pageshow', function () {
  var shows = Number(sessionStorage.shows || 0) + 1;
  sessionStorage.shows = shows;
  app.asyncCall('qvCommand', function () { document.title = 'answered ' + shows; }, ['friendly:shown ' + shows]);
});
</script></body></html>)",
                                                       "text/html"});
  https_->Script("/friendly/other.htm", ScriptedAnswer{200, "<html><body>other</body></html>", "text/html"});
  RecordingOwner& owner = OpenBrowser(platform::os::WideFromUtf8(Friendly("/friendly/shown.htm")));
  ASSERT_TRUE(PumpUntil([&] { return Evaluate(owner, "document.title") == "answered 1"; }, kWindowBound))
      << LogOfTest();
  const std::string other = Friendly("/friendly/other.htm");
  Evaluate(owner, "location.href = '" + other + "'; 'went'");
  ASSERT_TRUE(PumpUntil([&] { return owner.Client()->Browser()->CommittedUrl() == other; }, kWindowBound));
  constexpr int kRestores = 40;
  for (int shows = 2; shows <= kRestores + 1; ++shows) {
    Evaluate(owner, "history.back(); 'back'");
    ASSERT_TRUE(PumpUntil([&] { return Evaluate(owner, "document.title") == "answered " + std::to_string(shows); },
                          std::chrono::milliseconds(5000)))
        << "show " << shows << ": " << Evaluate(owner, "document.title") << "\n"
        << LogOfTest();
    Evaluate(owner, "history.forward(); 'forward'");
    ASSERT_TRUE(PumpUntil([&] { return owner.Client()->Browser()->CommittedUrl() == other; }, kWindowBound));
  }
  EXPECT_EQ(CallsStartingWith(owner, "friendly:shown"), kRestores + 1u);
  EXPECT_EQ(LogOfTest().find("page message dropped"), std::string::npos) << LogOfTest();
}

}  // namespace
