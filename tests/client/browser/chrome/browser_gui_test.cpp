/*
 * Runs the real browser window against pages of the program (res: URLs) and of loopback servers,
 * and checks what the page, its owner, the log and the screen show. Script evaluated in the page
 * calls the bridge, the calls gather in the owner's list, and replies come back to the page, where
 * another evaluation reads them. The engine works asynchronously, so tests pump until a condition
 * holds before they compare. To show that something did not happen, several tests send a marker
 * call or key afterwards and look at what came before it.
 */
#include "client/browser/chrome/cef_window.h"
#include "client/ui_lib/qv_htm_dialog.h"
#include "platform/htmlkit/gtk/html_view.h"
#include "platform/os/utf8.h"
#include "tests/client/browser/chrome/chrome_gui_fixture.h"
#include "tests/fixtures/gui_input/gui_input.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>

namespace {

using namespace Veilpath::testing;
using platform::browser::BridgeList;
using platform::browser::BridgeValue;
using platform::browser::DescribeBridgeValue;

// Upper limit for one wait, not a fixed delay; a test with several waits can take a multiple of
// it.
constexpr auto kBound = std::chrono::milliseconds(15000);

// Pixels lie row by row: in a picture 400 wide, (120, 70) is index 70 * 400 + 120 = 28120. Only
// the final index is checked, so an x beyond the width reads from a later row. Outside the
// picture, or with an empty one, the result is 0xFFFFFFFF, which equals none of the 24-bit colours
// the tests expect.
std::uint32_t PixelAt(const std::vector<std::uint32_t>& pixels, int width, int x, int y) {
  const auto index = static_cast<std::size_t>(y * width + x);
  return index < pixels.size() ? pixels[index] : 0xFFFFFFFF;
}

// A dialog whose page elements tests may look up.
class BrowserDialog final : public QvHtm_Dialog {
 public:
  BrowserDialog() : QvHtm_Dialog(kDialogFrameless, nullptr) {}
  using QvHtm_Base::FindById;
};

TEST_F(BrowserGui, ProgramPageWithProgramStyleAndPictureKeepsNoCookie) {
  RecordingOwner& owner = OpenBrowser(L"res:page.htm");
  ASSERT_TRUE(WaitForPagesLoaded(1));
  int width = 0;
  const auto pixels = Snapshot(owner, "browser_res_page", width);
  // Snapshot fills in the width; with 0 every row would fall on the first one and the colour
  // checks below would mean nothing.
  ASSERT_GT(width, 0);
  EXPECT_EQ(PixelAt(pixels, width, 5, 5), 0x20A060u);     // res:style.css
  EXPECT_EQ(PixelAt(pixels, width, 120, 70), 0xD02020u);  // res:images/dot.png
  EXPECT_EQ(PixelAt(pixels, width, 300, 250), 0x20A060u);
  // Its own script set a cookie: a program page keeps none.
  EXPECT_EQ(Evaluate(owner, "document.cookie"), "");
}

TEST_F(BrowserGui, WidgetOfADialogShowsTheLoadingPageThenTheHttpsPageAndIsMarkedReady) {
  app_->page_url = std::wstring(L"https://127.0.0.1:") + std::to_wstring(https_->Port()) + L"/page.htm";
  BrowserDialog dialog;
  ASSERT_TRUE(dialog.CreateModeless(L"IDR_HTM_BROWSER_DIALOG", kDialogFrameless));
  // The owner appears only once the dialog's widget has made its browser, so wait for it before
  // dereferencing.
  ASSERT_TRUE(PumpUntil([&] { return app_->LastOwner() != nullptr; }, kBound));
  RecordingOwner& owner = *app_->LastOwner();
  ASSERT_TRUE(PumpUntil([&] { return dialog.FindById("web").HasAttribute("ready"); }, kBound))
      << owner.Client()->Browser()->MainFrameUrl() << " loading " << owner.Client()->IsLoading() << " pending "
      << owner.PendingNavigation() << " loaded " << owner.Loaded() << "\n"
      << LogText();
  // Read straight after "ready" without another wait, so a widget marked ready while it still
  // shows the loading page fails here.
  EXPECT_EQ(owner.Client()->Browser()->MainFrameUrl(), HttpsUrl("127.0.0.1", "/page.htm"));
  // The loading page came first; the https page's call reached the owner and its reply the page.
  ASSERT_TRUE(WaitForCall(owner, "fromWeb"));
  EXPECT_EQ(owner.calls[0].args, BridgeList{"x"});
  ASSERT_TRUE(PumpUntil([&] { return Evaluate(owner, "document.title") == "reply [42,\"ok\"]"; }, kBound));
  // As the X server shows the dialog: the page in the widget's box.
  GtkWidget* shown = dialog.GetWindow()->Widget();
  // The screen can lag behind the loaded page, so the first colour is waited for; the second is
  // then read once.
  ASSERT_TRUE(PumpUntil([&] { return ScreenPixel(shown, 200, 190) == 0x2060C0u; }, kBound))
      << std::hex << ScreenPixel(shown, 200, 190);
  EXPECT_EQ(ScreenPixel(shown, 300, 20, "browser_dialog_https"), 0xFFCC00u);
  dialog.DestroyWindow();
  // Closing the dialog must also drop the browser's owner; the owner reference is not used after
  // this.
  EXPECT_TRUE(PumpUntil([&] { return app_->owners.empty(); }, kBound));
}

TEST_F(BrowserGui, HostPaintsItsBackgroundUntilTheFirstPageHasLoaded) {
  {
    // The deployment's CA vouches for the host on the first visit.
    RecordingOwner& first = OpenBrowser(platform::os::WideFromUtf8(HttpsUrl("127.0.0.1", "/page.htm")));
    ASSERT_TRUE(WaitForPagesLoaded(1));
    EXPECT_EQ(first.Client()->Browser()->MainFrameUrl(), HttpsUrl("127.0.0.1", "/page.htm"));
    CloseWindow(window_);
  }
  // A first page that never ends: the view stays hidden over the background.
  OpenBrowser(platform::os::WideFromUtf8(HttpsUrl("127.0.0.1", "/page.htm")), HttpsUrl("127.0.0.1", "/silent.htm"));
  // Wait until the server has been asked for the silent page. Otherwise the background could be
  // seen before that load had even begun, which would prove nothing about a load that hangs.
  ASSERT_TRUE(PumpUntil(
      [&] {
        for (const auto& request : https_->Requests()) {
          if (request.target == "/silent.htm") return true;
        }
        return false;
      },
      kBound));
  EXPECT_TRUE(PumpUntil([&] { return ScreenPixel(window_, 200, 150) == 0xF2F2F2u; }, kBound));
  ScreenPixel(window_, 200, 150, "browser_background");
}

// One script expression with its outcome on both sides. Where the call throws in the page, sent is
// empty: bad arguments are stopped before anything reaches the owner.
struct BridgeCase {
  const char* call;
  const char* answer;  // "ok", or what the call threw
  const char* sent;    // the owner's calls, described; "" for none
};

TEST_F(BrowserGui, ScriptFunctionsCheckTheirArgumentsAndConvertWhatTheySend) {
  RecordingOwner& owner = OpenBrowser(L"res:bridge.htm");
  ASSERT_TRUE(WaitForPagesLoaded(1));
  // The rows fix the conversions: a whole number stays one, 2.5 arrives as a double (described as
  // 2.5d), and null, undefined, objects and functions all become null. A second argument that is
  // no list counts as an empty list for sendMessage, whereas asyncCall throws when it is no
  // function. The last row turns the result into a string to show that QvCommand returns
  // undefined.
  const BridgeCase cases[] = {
      {"QvCommand('go')", "ok", "qvCommand [\"go\"]"},
      {"QvCommand()", "Invalid method arguments", ""},
      {"QvCommand(5)", "Invalid method arguments", ""},
      {"app.sendMessage('only')", "ok", "only []"},
      {"app.sendMessage('mix', [1, 'a', true, 2.5, [3]])", "ok", "mix [1, \"a\", true, 2.5d, [3]]"},
      {"app.sendMessage('number', 5)", "ok", "number []"},
      {"app.sendMessage('holes', [null, undefined, {}, function () {}])", "ok", "holes [null, null, null, null]"},
      {"app.sendMessage('')", "Invalid method arguments", ""},
      {"app.sendMessage(5)", "Invalid method arguments", ""},
      {"app.asyncCall('call', 5)", "Invalid method arguments", ""},
      {"app.asyncCall('call')", "Invalid method arguments", ""},
      {"String(QvCommand('quiet'))", "undefined", "qvCommand [\"quiet\"]"},
  };
  for (const auto& c : cases) {
    owner.calls.clear();
    // The wrapper makes one string of every outcome: "ok" for undefined, the value as text
    // otherwise, or the message of what was thrown. Being a function, it also keeps r out of the
    // page's globals.
    const std::string answer =
        Evaluate(owner, std::string("(function () { try { var r = ") + c.call +
                            "; return r === undefined ? 'ok' : String(r); } catch (e) { return e.message; } })()");
    EXPECT_EQ(answer, c.answer) << c.call;
    // Messages arrive in order: once the marker is there, nothing else came.
    ASSERT_EQ(Evaluate(owner, "QvCommand('marker'); 'sent'"), "sent");
    // The marker is a qvCommand call itself. A row that sends one too, such as QvCommand('go'),
    // must wait for two, or the wait could end on the row's own call before the marker is there;
    // app.sendMessage('only') needs just one.
    ASSERT_TRUE(WaitForCall(owner, "qvCommand", 1 + (std::string(c.sent).starts_with("qvCommand") ? 1 : 0))) << c.call;
    std::string sent;
    // Everything before the marker is joined, so a surplus or duplicate call shows up as a
    // difference from the expected text.
    for (const auto& call : owner.calls) {
      if (call.args == BridgeList{"marker"}) break;
      sent += call.name + " " + DescribeBridgeValue(call.args);
    }
    EXPECT_EQ(sent, c.sent) << c.call;
  }
}

TEST_F(BrowserGui, OversizedAndMalformedMessagesAreRefusedAndLogged) {
  RecordingOwner& owner = OpenBrowser(L"res:bridge.htm");
  ASSERT_TRUE(WaitForPagesLoaded(1));
  // Each row breaks a different rule: 5000 items against 4096, 300000 characters against 262144
  // bytes, and a list containing itself, which only the depth limit can end. The 3000000
  // characters meet another refusal than the 300000 do, matched by its opening words only. The
  // last row goes past the bridge's functions and dispatches the event itself, with a number as
  // the name.
  const std::pair<const char*, const char*> cases[] = {
      {"app.sendMessage('wide', new Array(5000).fill(1))", "more than 4096 items"},
      {"var a = []; a.push(a); app.sendMessage('cycle', [a])", "lists nested deeper than 32"},
      {"app.sendMessage('long', ['x'.repeat(300000)])", "more than 262144 bytes"},
      {"app.sendMessage('huge', ['x'.repeat(3000000)])", "a message of "},
      {"document.dispatchEvent(new CustomEvent('veilpath-call', {detail: '{\"name\":5,\"args\":[]}'}))",
       "not a message"},
  };
  for (const auto& [call, refusal] : cases) {
    owner.calls.clear();
    EXPECT_EQ(Evaluate(owner, std::string(call) + "; QvCommand('marker'); 'sent'"), "sent") << call;
    ASSERT_TRUE(WaitForCall(owner, "qvCommand")) << call;
    // Only the marker arrived: the bad message was dropped, and the page's next call still got
    // through.
    EXPECT_EQ(owner.calls.size(), 1u) << call;
    // Each row looks for a text of its own, so a line logged for an earlier row cannot satisfy a
    // later one.
    EXPECT_NE(LogText().find(std::string("page message refused: res:: ") + refusal), std::string::npos) << call;
  }
}

TEST_F(BrowserGui, EveryReplyOfAPageGoesToItsFirstCallback) {
  RecordingOwner& owner = OpenBrowser(L"res:bridge.htm");
  ASSERT_TRUE(WaitForPagesLoaded(1));
  // got hangs on window so that later evaluations can read it. The two calls pass different
  // callbacks, whose prefixes tell which one ran; the second call also leaves out its argument
  // list, which must arrive as an empty one.
  Evaluate(owner, R"(window.got = [];
app.asyncCall('one', function (r) { got.push('first ' + JSON.stringify(r)); }, [1]);
app.asyncCall('two', function (r) { got.push('second ' + JSON.stringify(r)); });
'sent')");
  ASSERT_TRUE(WaitForCall(owner, "two"));
  EXPECT_EQ(owner.calls[0].args, BridgeList{1});
  EXPECT_EQ(owner.calls[1].args, BridgeList{});
  ASSERT_TRUE(PumpUntil([&] { return Evaluate(owner, "got.length") == "2"; }, kBound));
  EXPECT_EQ(Evaluate(owner, "got.join('|')"), "first [42,\"ok\"]|first [42,\"ok\"]");
  // A refused call gets no reply.
  owner.answer = false;
  // The marker follows the refused call, so once it has arrived the owner has already had that
  // call when the count is read.
  Evaluate(owner, "app.asyncCall('three', function () {}); QvCommand('marker')");
  ASSERT_TRUE(WaitForCall(owner, "qvCommand"));
  EXPECT_EQ(Evaluate(owner, "got.length"), "2");
}

TEST_F(BrowserGui, HostileFramesPagesAndSchemesReachNothing) {
  RecordingOwner& owner = OpenBrowser(L"res:bridge.htm");
  ASSERT_TRUE(WaitForPagesLoaded(1));
  // A page of a host that is not friendly runs, but its calls are refused and logged.
  owner.Navigate(platform::os::WideFromUtf8(HttpsUrl("localhost", "/evil.htm")));
  ASSERT_TRUE(PumpUntil([&] { return Evaluate(owner, "document.title") == "evil sent"; }, kBound));
  ASSERT_TRUE(PumpUntil([&] { return LogText().find("page message refused: https://localhost:") != std::string::npos; },
                        kBound));
  EXPECT_TRUE(owner.calls.empty());

  // A frame of another origin (its host's certificate now known): neither the
  // functions, nor the handler, nor the page's events.
  owner.Navigate(L"res:bridge.htm");
  // The count runs from the window's start: the bridge page, the hostile page and the bridge page
  // again make three.
  ASSERT_TRUE(WaitForPagesLoaded(3));
  // The closing 'added' gives the evaluation a plain string as its result instead of a DOM node.
  Evaluate(owner, "var f = document.createElement('iframe'); f.src = '" + HttpsUrl("localhost", "/frame.htm") +
                      "'; document.body.appendChild(f); 'added'");
  ASSERT_TRUE(PumpUntil([&] { return Evaluate(owner, "frameReports.length") == "1"; }, kBound));
  EXPECT_EQ(Evaluate(owner, "frameReports[0]"), "no bridge,no handler,no parent");
  // Plain http and file pictures are never fetched.
  Evaluate(owner, "window.failed = 0; ['http://127.0.0.1:" + std::to_string(http_->Port()) +
                      "/x.png', 'file:///etc/hostname'].forEach(function (src) {"
                      " var i = new Image(); i.onerror = function () { failed++; }; i.src = src; }); 'added'");
  ASSERT_TRUE(PumpUntil([&] { return Evaluate(owner, "failed") == "2"; }, kBound));
  // Both pictures failed, but a failure alone could also come from the server's answer; the empty
  // request list shows that the http one never left the engine.
  EXPECT_TRUE(http_->Requests().empty());
  Evaluate(owner, "QvCommand('marker')");
  ASSERT_TRUE(WaitForCall(owner, "qvCommand"));
  // The calls are not cleared in this test, so a single one, the marker, also covers the hostile
  // page and the frame before it.
  EXPECT_EQ(owner.calls.size(), 1u);

  // An https .html page of another host opens in the user's browser instead.
  const std::string outside = HttpsUrl("localhost", "/elsewhere.html");
  Evaluate(owner, "location.href = '" + outside + "'; 'went'");
  ASSERT_TRUE(PumpUntil([&] { return !app_->opened.empty(); }, kBound));
  EXPECT_EQ(app_->opened.back(), platform::os::WideFromUtf8(outside));
  EXPECT_EQ(owner.Client()->Browser()->MainFrameUrl(), "res:bridge.htm");
}

TEST_F(BrowserGui, FailedMainPageShowsTheOfflinePageButAFailedVideoDoesNot) {
  RecordingOwner& owner = OpenBrowser(L"res:bridge.htm");
  ASSERT_TRUE(WaitForPagesLoaded(1));
  // The server lives only for the inner block: it picks a free port, and its end leaves that port
  // with nobody listening, so connecting there fails.
  std::uint16_t closed_port = 0;
  {
    const LoopbackServer gone;
    closed_port = gone.Port();
  }
  // The order matters: the video row compares with the page shown before it, so it has to follow a
  // row that ends on a normal page and not on the offline one.
  const std::pair<std::wstring, bool> cases[] = {
      {L"res:missing.htm", true},
      {L"https://127.0.0.1:" + std::to_wstring(closed_port) + L"/closed.htm", true},
      {L"res:bridge.htm", false},
      {L"res:missing.webm", false},
  };
  for (const auto& [url, offline] : cases) {
    const std::string before = owner.Client()->Browser()->MainFrameUrl();
    owner.Navigate(url);
    const std::string asked = platform::os::Utf8FromWide(url);
    // First wait until the new URL has been taken up; the old page is idle already, so waiting for
    // idle alone could return before the navigation starts. Only after that is the URL read again,
    // as a failure may have replaced it.
    ASSERT_TRUE(PumpUntil([&] { return owner.Client()->Browser()->MainFrameUrl() == asked; }, kBound));
    ASSERT_TRUE(WaitUntilIdle(owner));
    const std::string shown = owner.Client()->Browser()->MainFrameUrl();
    if (offline) {
      EXPECT_EQ(shown, "res:offline.htm");
      EXPECT_EQ(Evaluate(owner, "document.getElementById('offline').textContent"), "Offline");
    } else {
      // The failed video leaves the page that was there.
      EXPECT_NE(shown, "res:offline.htm");
      if (url.ends_with(L".webm")) {
        EXPECT_EQ(shown, before);
      }
    }
  }
  const std::string log = LogText();
  // Code 1 in GLib's I/O error domain is "not found", here for the missing res: page.
  EXPECT_NE(log.find("load failed: res: (g-io-error-quark 1)"), std::string::npos) << log;
  EXPECT_NE(log.find("load failed: https://127.0.0.1:" + std::to_string(closed_port)), std::string::npos) << log;
}

TEST_F(BrowserGui, PopUpGetsAWindowOfItsOwnAndGoesWhenItsPageClosesIt) {
  RecordingOwner& owner = OpenBrowser(L"res:opener.htm");
  ASSERT_TRUE(WaitForPagesLoaded(1));
  int x = 0;
  int y = 0;
  // ClickAt takes screen coordinates, so the window's origin is added to the point inside it.
  gdk_window_get_origin(gtk_widget_get_window(window_), &x, &y);
  ClickAt(x + 200, y + 150);
  // The count starts at 0, so it must be seen at 1 first; waiting for 0 alone would succeed before
  // any pop-up had opened.
  ASSERT_TRUE(PumpUntil([&] { return owner.Client()->PopupCount() == 1; }, kBound));
  ASSERT_TRUE(PumpUntil([&] { return owner.Client()->PopupCount() == 0; }, kBound));
  // The pop-up's page was not the owner's: no second page-loaded message.
  EXPECT_EQ(page_->loaded.size(), 1u);
  EXPECT_EQ(owner.Client()->Browser()->MainFrameUrl(), "res:opener.htm");
}

TEST_F(BrowserGui, AnEndedWebProcessIsLoggedAndShowsTheOfflinePageOnceThenTheWindowGivesUp) {
  RecordingOwner& owner = OpenBrowser(L"res:bridge.htm");
  ASSERT_TRUE(WaitForPagesLoaded(1));
  webkit_web_view_terminate_web_process(WebView(owner));
  EXPECT_TRUE(PumpUntil([&] { return LogText().find("web process was ended: res:") != std::string::npos; }, kBound));
  // Not a blank window: the offline page, in a process of its own.
  ASSERT_TRUE(WaitForPagesLoaded(2));
  EXPECT_EQ(owner.Client()->Browser()->CommittedUrl(), "res:offline.htm");
  EXPECT_TRUE(
      PumpUntil([&] { return ScreenPixel(window_, 200, 150, "browser_web_process_ended") == 0x3050A0u; }, kBound))
      << std::hex << ScreenPixel(window_, 200, 150);
  // The first ended process is recovered from, so the owner must not have been told yet.
  EXPECT_TRUE(owner.cannot_show.empty());
  // Its process ends too: the window's owner hears that no page can be shown.
  webkit_web_view_terminate_web_process(WebView(owner));
  EXPECT_TRUE(PumpUntil([&] { return !owner.cannot_show.empty(); }, kBound));
  // Comparing the whole list also checks that the owner is told just once.
  EXPECT_EQ(owner.cannot_show, std::vector<std::string>{"its web process ended while it showed the offline page"});
}

TEST_F(BrowserGui, SpaceReachesOnlyEditableFields) {
  RecordingOwner& owner = OpenBrowser(L"res:bridge.htm");
  ASSERT_TRUE(WaitForPagesLoaded(1));
  int x = 0;
  int y = 0;
  gdk_window_get_origin(gtk_widget_get_window(window_), &x, &y);
  // Clicking away from the field gives the page the keyboard without focusing anything editable.
  ClickAt(x + 300, y + 200);
  PressKey("space");
  PressKey("a");
  // Keys arrive in order, so "a" serves as the marker: had the space reached the page, the list
  // would read " |a" by now.
  ASSERT_TRUE(PumpUntil([&] { return Evaluate(owner, "keys.join('|')").find('a') != std::string::npos; }, kBound));
  EXPECT_EQ(Evaluate(owner, "keys.join('|')"), "a");
  // Setting the length to 0 empties the same array the page's key handler adds to.
  Evaluate(owner, "document.getElementById('field').focus(); keys.length = 0; 'focused'");
  PressKey("space");
  PressKey("b");
  ASSERT_TRUE(PumpUntil([&] { return Evaluate(owner, "keys.join('|')").find('b') != std::string::npos; }, kBound));
  EXPECT_EQ(Evaluate(owner, "keys.join('|')"), " |b");
  // The space was not only reported as a key but also typed into the field.
  EXPECT_EQ(Evaluate(owner, "document.getElementById('field').value"), " b");
}

}  // namespace
