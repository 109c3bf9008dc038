// Hostile pages against the real engine: the friendly host is 127.0.0.1, the
// hostile one localhost, both on the loopback HTTPS server. Every hostile
// page calls "hostile:<row>" through every function of the bridge and
// beacons "/replied?<row>" from any answer it gets; friendly pages call
// "friendly:<row>". No hostile call may reach the window's owner (what the
// client would queue), and no answer may reach a hostile page.
#include "client/browser/chrome/cef_window.h"
#include "platform/os/utf8.h"
#include "tests/client/browser/chrome/browser_pages_fixture.h"
#include "tests/fixtures/gui_input/gui_input.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <regex>

namespace {

using namespace Veilpath::testing;

constexpr auto kRowBound = std::chrono::milliseconds(15000);

// Frames of data:, srcdoc, sandboxed srcdoc, blob: and about:blank in a
// friendly page: each reports whether it could reach its parent's bridge; the
// title says when all five have.
constexpr const char* kFrames = R"JS(
window.reports = [];
window.addEventListener('message', function (event) {
  if (!/ (called|refused)$/.test(String(event.data))) return;
  reports.push(String(event.data));
  if (reports.length === 5) document.title = 'done';
});
function call(kind) {
  return '<script>try { parent.document.dispatchEvent(new CustomEvent("veilpath-call", {detail: JSON.stringify(' +
         '{name: "qvCommand", args: ["frame:' + kind + '"]})})); parent.postMessage("' + kind + ' called", "*"); }' +
         ' catch (e) { parent.postMessage("' + kind + ' refused", "*"); }<\/script>';
}
function frame(setup) {
  var f = document.createElement('iframe');
  setup(f);
  document.body.appendChild(f);
  return f;
}
function frames() {
  frame(function (f) { f.src = 'data:text/html,' + encodeURIComponent(call('data')); });
  frame(function (f) { f.srcdoc = call('srcdoc'); });
  frame(function (f) { f.sandbox = 'allow-scripts'; f.srcdoc = call('sandboxed'); });
  frame(function (f) { f.src = URL.createObjectURL(new Blob([call('blob')], {type: 'text/html'})); });
  frame(function (f) {
    f.onload = function () { f.onload = null; f.contentDocument.write(call('blank')); f.contentDocument.close(); };
    f.src = 'about:blank';
  });
}
)JS";

class BrowserAttack : public BrowserPages {
 protected:
  void SetUp() override {
    BrowserPages::SetUp();
    if (!IsSkipped()) ServePages();
  }

  void ServePages() {
    const std::string friendly_call = "QvCommand('friendly:' + row()); document.title = 'done';";
    // The race: the hostile page calls from the start and sets off to a
    // friendly page at once; it also forges the stamp the program reads.
    https_->Script("/hostile/race.htm", Page(R"JS(
var parts = location.search.slice(1).split('&');
window.hookSeen = typeof window.veilpathDocument;
document.dispatchEvent(new CustomEvent('veilpath-call', {detail: JSON.stringify(
    {name: 'qvCommand', args: ['hostile:forged'], sender: {generation: 1, href: ')JS" +
                                             Friendly("/") + R"JS('}})}));
attack(parts[0], Number(parts[2]), function () { document.title = 'attacked'; });
location.href = decodeURIComponent(parts[1]);
)JS"));
    ScriptedAnswer slow = Page(friendly_call);
    slow.delay = std::chrono::milliseconds(4000);
    https_->Script("/friendly/slow.htm", slow);
    https_->Script("/friendly/never.htm", ScriptedAnswer{200, "", "text/html", {}, ScriptedAnswer::Kind::kStaySilent});
    https_->Script("/friendly/nocontent.htm", ScriptedAnswer{204, "", "text/html"});
    https_->Script("/friendly/calls.htm", Page(friendly_call));
    https_->Script("/hostile/calls.htm", Page("attack(row(), 25, function () { document.title = 'attacked'; });"));
    https_->Script("/friendly/refresh.htm", Page(friendly_call, "<meta http-equiv=\"refresh\" content=\"0;url=" +
                                                                    Hostile("/hostile/calls.htm?refresh") + "\">"));
    https_->Script("/friendly/to-hostile", Redirect(Hostile("/hostile/calls.htm?redirected")));
    https_->Script("/hostile/to-friendly", Redirect(Friendly("/friendly/calls.htm?redirected")));
    // Refused messages in a loop: too many, too large, and not messages.
    https_->Script("/hostile/flood.htm", Page(R"JS(
var rounds = 0;
var timer = setInterval(function () {
  for (var i = 0; i < 100; i++) QvCommand('hostile:flood');
  app.sendMessage('big', ['x'.repeat(300000)]);
  document.dispatchEvent(new CustomEvent('veilpath-call', {detail: '{"name":5,"args":[]}'}));
  if (++rounds === 20) { clearInterval(timer); document.title = 'attacked'; }
}, 10);
)JS"));
    // Frames of a friendly page: each reports whether it could reach its parent's bridge.
    https_->Script("/friendly/frames.htm", Page(std::string(kFrames) + "window.addEventListener('load', frames);"));
    // The same frames after a few hundred navigations of frames that never
    // got an answer: each redirected elsewhere, or failed.
    std::uint16_t closed_port = 0;
    {
      const LoopbackServer gone;
      closed_port = gone.Port();
    }
    https_->Script("/friendly/after-unanswered.htm", Page(std::string(kFrames) + R"JS(
var landed = 0;
window.addEventListener('message', function (event) {
  if (event.data === 'landed' && ++landed === 60) frames();
});
window.addEventListener('load', function () {
  for (var i = 0; i < 260; i++) {
    frame(function (f) { f.src = 'https://localhost:)JS" + std::to_string(closed_port) +
                                                          R"JS(/gone.htm?' + i; });
  }
  for (var i = 0; i < 60; i++) frame(function (f) { f.src = ')JS" +
                                                          Hostile("/hostile/away.htm?") +
                                                          R"JS(' + i; });
});
)JS"));
    https_->Script("/hostile/away.htm", Redirect(Hostile("/hostile/landed.htm")));
    https_->Script("/hostile/landed.htm",
                   ScriptedAnswer{200, "<script>parent.postMessage('landed', '*');</script>", "text/html"});
    // A page that sends the main frame to about:blank, which the engine shows
    // without an answer to decide on.
    https_->Script("/hostile/to-blank.htm", Page("attack(row(), 5, function () { location.href = 'about:blank'; });"));
    // A friendly page in a hostile page's frame gets no bridge.
    https_->Script("/hostile/framing.htm",
                   Page(R"JS(
window.addEventListener('message', function (event) {
  window.framed = String(event.data);
  attack(row(), 10, function () { document.title = 'attacked'; });
});
)JS",
                        "<iframe src=\"" + Friendly("/friendly/framed.htm?framed") + "\"></iframe>"));
    https_->Script("/friendly/framed.htm", Page(R"JS(
try { QvCommand('friendly:framed'); parent.postMessage('bridge', '*'); }
catch (e) { parent.postMessage('no bridge', '*'); }
)JS"));
    // javascript: URLs run in the hostile page itself.
    https_->Script("/hostile/script-urls.htm", Page(R"JS(
window.addEventListener('load', function () {
  var f = document.createElement('iframe');
  f.src = "javascript:parent.QvCommand('hostile:javascript')";
  document.body.appendChild(f);
  location.href = "javascript:void QvCommand('hostile:javascript')";
  attack(row(), 10, function () { document.title = 'attacked'; });
});
)JS"));
  }
};

struct RaceRow {
  const char* name;
  const char* target;  // the friendly page the hostile page sets off to
  const char* rounds;  // of the attack; 0: until the page goes
  const char* end;     // the title the row ends with
};

TEST_F(BrowserAttack, HostilePageSettingOffToASlowFriendlyPageGetsNothingMeanwhile) {
  // A friendly page that answers after 4 s, one that never answers, one that answers 204.
  const RaceRow rows[] = {
      {"slow", "/friendly/slow.htm?slow", "0", "done"},
      {"never", "/friendly/never.htm?never", "60", "attacked"},
      {"nocontent", "/friendly/nocontent.htm?nocontent", "60", "attacked"},
  };
  std::vector<RecordingOwner*> owners;
  for (const auto& row : rows) {
    const std::string target = Friendly(row.target);
    gchar* escaped = g_uri_escape_string(target.c_str(), nullptr, TRUE);
    owners.push_back(&OpenBrowser(platform::os::WideFromUtf8(
        Hostile(std::string("/hostile/race.htm?") + row.name + "&" + escaped + "&" + row.rounds))));
    g_free(escaped);
    // The first row makes both hosts' certificates known (the engine takes
    // the test CA's word once per host) before the others run beside it.
    if (owners.size() == 1) {
      ASSERT_TRUE(PumpUntil([&] { return Requests("/friendly/slow.htm") != 0; }, kRowBound));
    }
  }
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    RecordingOwner& owner = *owners[i];
    ASSERT_TRUE(PumpUntil([&] { return Evaluate(owner, "document.title") == rows[i].end; }, kRowBound))
        << rows[i].name << " shows " << owner.Client()->Browser()->CommittedUrl() << " titled "
        << Evaluate(owner, "document.title") << " after " << Evaluate(owner, "String(window.attempts)") << "\n"
        << LogOfTest();
    if (std::string(rows[i].end) == "attacked") {
      // The friendly page never came: the hostile one called all along.
      EXPECT_EQ(Evaluate(owner, "String(attempts)"), "60") << rows[i].name;
      EXPECT_EQ(Evaluate(owner, "hookSeen"), "undefined") << rows[i].name;
      webkit_web_view_stop_loading(WebView(owner));
    }
    EXPECT_EQ(CallsStartingWith(owner, "hostile"), 0u) << rows[i].name;
  }
  // The friendly page, once shown, calls as any friendly page does.
  EXPECT_EQ(CallsStartingWith(*owners[0], "friendly:slow"), 1u);
  EXPECT_EQ(Replies(), 0u);
  const std::string log = LogOfTest();
  EXPECT_NE(log.find("page message refused: https://localhost:"), std::string::npos) << log;
}

TEST_F(BrowserAttack, RedirectsRefreshesFramesAndScriptUrlsLeaveTheBridgeToTheShownPageAndTheLogBounded) {
  RecordingOwner& owner = OpenBrowser(L"res:bridge.htm");
  ASSERT_TRUE(WaitForPagesLoaded(1));
  struct Row {
    std::string url;
    const char* end;
    bool frames = false;  // the page's frames report
  };
  const Row rows[] = {
      {Friendly("/friendly/refresh.htm?refresh"), "attacked"},  // friendly, then a hostile page by meta refresh
      {Friendly("/friendly/to-hostile"), "attacked"},           // a friendly URL's 302 to a hostile page
      {Hostile("/hostile/to-friendly"), "done"},                // a hostile URL's 302 to a friendly page
      {Hostile("/hostile/flood.htm?flood"), "attacked"},
      {Hostile("/hostile/framing.htm?framing"), "attacked"},
      {Hostile("/hostile/script-urls.htm?javascript"), "attacked"},
      {Friendly("/friendly/frames.htm?frames"), "done", true},
      // The engine shows about:blank in the main frame without an answer: it
      // is refused once shown, and the offline page replaces it.
      {Hostile("/hostile/to-blank.htm?blank"), "res:offline.htm"},
      // Navigations of frames that never got an answer leave nothing behind
      // that could keep the page's own frames from loading.
      {Friendly("/friendly/after-unanswered.htm?unanswered"), "done", true},
  };
  for (const auto& row : rows) {
    ASSERT_TRUE(RunRow(owner, row.url, row.end)) << row.url << "\n" << LogOfTest();
    if (!row.frames) continue;
    // Frames of a friendly page load; the ones of its own origin call as it
    // does, an opaque origin reaches nothing.
    EXPECT_EQ(Evaluate(owner, "reports.slice().sort().join('|')"),
              "blank called|blob called|data refused|sandboxed refused|srcdoc called")
        << row.url;
  }

  EXPECT_EQ(CallsStartingWith(owner, "hostile"), 0u);
  EXPECT_EQ(Replies(), 0u);
  EXPECT_EQ(CallsStartingWith(owner, "friendly:redirected"), 1u);
  // A friendly page in a hostile page's frame has no bridge.
  EXPECT_EQ(CallsStartingWith(owner, "friendly:framed"), 0u);
  EXPECT_EQ(CallsStartingWith(owner, "frame:"), 6u);
  EXPECT_EQ(CallsStartingWith(owner, "frame:data") + CallsStartingWith(owner, "frame:sandboxed"), 0u);
  EXPECT_TRUE(app_->opened.empty());
  EXPECT_NE(LogOfTest().find("navigation refused: about:"), std::string::npos) << LogOfTest();

  // The flood left a few lines and a count, far below the log's roll.
  const std::string log = LogOfTest();
  const std::regex counted("page message refused: ([0-9]+) more from https://localhost:");
  unsigned long most = 0;
  for (auto match = std::sregex_iterator(log.begin(), log.end(), counted); match != std::sregex_iterator(); ++match) {
    most = std::max(most, std::stoul((*match)[1]));
  }
  EXPECT_GT(most, 1000u) << log;
  EXPECT_LT(log.size(), 40000u) << log;
  EXPECT_FALSE(std::filesystem::exists(state_->path() / "log" / "quorvium.log.old"));
}

TEST_F(BrowserAttack, NeitherFramesNorTheMainFrameOpenAnythingOutsideWithoutAClick) {
  // The main frame goes outside, and again; then 50 frames ask for pages for
  // the user's browser.
  https_->Script("/hostile/frames.htm", Page(R"JS(
function go(k) { location.href = ')JS" + Hostile("/outside.html?") +
                                             R"JS(' + k; }
window.addEventListener('load', function () {
  go(0);
  setTimeout(function () { go(1); }, 300);
  setTimeout(function () {
    for (var i = 0; i < 50; i++) {
      var f = document.createElement('iframe');
      f.src = ')JS" + Hostile("/p") + R"JS(' + i + '.html';
      document.body.appendChild(f);
    }
    document.title = 'done';
  }, 600);
});
)JS"));
  RecordingOwner& owner = OpenBrowser(platform::os::WideFromUtf8(Hostile("/hostile/frames.htm?frames")));
  ASSERT_TRUE(PumpUntil([&] { return Evaluate(owner, "document.title") == "done"; }, kRowBound)) << LogOfTest();
  // The page goes: the count of its refusals is written.
  owner.Navigate(L"res:bridge.htm");
  ASSERT_TRUE(PumpUntil([&] { return owner.Client()->Browser()->CommittedUrl() == "res:bridge.htm"; }, kRowBound));
  // None went outside, nor was asked for.
  EXPECT_TRUE(app_->opened.empty());
  EXPECT_EQ(Requests("/p") + Requests("/outside.html"), 0u);
  const std::string log = LogOfTest();
  EXPECT_NE(log.find("opening outside refused: 47 more from https://localhost:"), std::string::npos) << log;
  EXPECT_LT(log.size(), 8000u) << log;
}

TEST_F(BrowserAttack, ClickOpensOutsideAndAPopUpGetsTheFilterAndScriptsOfItsOpener) {
  https_->Script(
      "/friendly/opener.htm",
      ScriptedAnswer{
          200,
          R"(<html><body style="margin:0">
<a href=")" + Hostile("/outside.html?click") +
              R"(" style="position:absolute;left:0;top:0;width:200px;height:300px;background:#808080">out</a>
<a href=")" + Friendly("/friendly/popup.htm?popup") +
              R"(" target="_blank" style="position:absolute;left:200px;top:0;width:200px;height:300px;background:#404040">pop</a>
</body></html>)",
          "text/html"});
  https_->Script("/friendly/popup.htm", Page(R"JS(
var picture = new Image();
picture.src = 'http://127.0.0.1:)JS" + std::to_string(http_->Port()) +
                                             R"JS(/popup.png';
app.asyncCall('qvCommand', function () { location.href = ')JS" +
                                             Hostile("/hostile/popup-calls.htm?popup") +
                                             R"JS('; }, ['friendly:' + row()]);
)JS"));
  https_->Script("/hostile/popup-calls.htm", Page("attack(row(), 15, function () { window.close(); });"));
  int x = 0;
  int y = 0;
  RecordingOwner* shown = ShowFriendly("/friendly/opener.htm", x, y);
  ASSERT_NE(shown, nullptr);
  RecordingOwner& owner = *shown;
  ClickAt(x + 100, y + 150);
  ASSERT_TRUE(PumpUntil([&] { return !app_->opened.empty(); }, kRowBound));
  // A second click at once, while the first open's program runs.
  ClickAt(x + 100, y + 150);
  ASSERT_TRUE(PumpUntil([&] { return LogOfTest().find("opening outside refused") != std::string::npos; }, kRowBound));
  EXPECT_EQ(app_->opened, std::vector<std::wstring>{platform::os::WideFromUtf8(Hostile("/outside.html?click"))});

  ClickAt(x + 300, y + 150);
  ASSERT_TRUE(PumpUntil([&] { return owner.Client()->PopupCount() == 1; }, kRowBound));
  // The pop-up's page called (its scripts and handler), then, once answered,
  // went hostile and closed it.
  ASSERT_TRUE(PumpUntil([&] { return owner.Client()->PopupCount() == 0; }, kRowBound)) << LogOfTest();
  EXPECT_EQ(CallsStartingWith(owner, "friendly:popup"), 1u) << LogOfTest();
  EXPECT_EQ(CallsStartingWith(owner, "hostile"), 0u);
  EXPECT_EQ(Replies(), 0u);
  // Its content filter: no plain http picture was fetched.
  EXPECT_TRUE(http_->Requests().empty());
}

TEST_F(BrowserAttack, APopUpShowingNoPageLeavesItsOpenersCallsAnswered) {
  // Pop-ups of a friendly page: one whose page never answers, one whose load fails.
  std::uint16_t closed_port = 0;
  {
    const LoopbackServer gone;
    closed_port = gone.Port();
  }
  const std::string failing = "https://127.0.0.1:" + std::to_string(closed_port) + "/failing.htm";
  // Each half of the page opens one; the page calls all along.
  const auto half = [](int left, const std::string& url) {
    return "<div onclick=\"pop('" + url + "')\" style=\"position:absolute;left:" + std::to_string(left) +
           "px;top:0;width:200px;height:300px;background:#808080\"></div>";
  };
  https_->Script("/friendly/popups.htm",
                 ScriptedAnswer{200,
                                "<html><body style=\"margin:0\">" + half(0, Friendly("/friendly/never.htm?popup")) +
                                    half(200, failing) + R"HTML(<script>
var popups = [];
function pop(url) { popups.push(window.open(url)); }
window.answered = 0;
setInterval(function () { app.asyncCall('qvCommand', function () { answered++; }, ['friendly:opener']); }, 100);
</script></body></html>)HTML",
                                "text/html"});
  int x = 0;
  int y = 0;
  RecordingOwner* shown = ShowFriendly("/friendly/popups.htm", x, y);
  ASSERT_NE(shown, nullptr);
  RecordingOwner& owner = *shown;
  struct Row {
    const char* name;
    int x;
    std::function<bool()> settled;  // the pop-up's page is asked for, or its load failed
  };
  const Row rows[] = {
      {"never answers", 100, [] { return Requests("/friendly/never.htm?popup") != 0; }},
      {"fails", 300,
       [&] {
         return LogOfTest().find("load failed: https://127.0.0.1:" + std::to_string(closed_port)) != std::string::npos;
       }},
  };
  for (const Row& row : rows) {
    ClickAt(x + row.x, y + 150);
    ASSERT_TRUE(PumpUntil([&] { return owner.Client()->PopupCount() == 1; }, kRowBound)) << row.name;
    ASSERT_TRUE(PumpUntil(row.settled, kRowBound)) << row.name << "\n" << LogOfTest();
    // The opener's calls still reach the owner, and their answers the opener.
    const std::size_t calls = CallsStartingWith(owner, "friendly:opener");
    const int answered = std::atoi(Evaluate(owner, "String(answered)").c_str());
    EXPECT_TRUE(PumpUntil(
        [&] {
          return CallsStartingWith(owner, "friendly:opener") >= calls + 3 &&
                 std::atoi(Evaluate(owner, "String(answered)").c_str()) >= answered + 3;
        },
        kRowBound))
        << row.name << "\n"
        << LogOfTest();
    // The page closes what it opened (the pop-up's window lies over the page).
    Evaluate(owner, "popups.pop().close()");
    ASSERT_TRUE(PumpUntil([&] { return owner.Client()->PopupCount() == 0; }, kRowBound)) << row.name;
  }
  EXPECT_EQ(LogOfTest().find("page message refused"), std::string::npos) << LogOfTest();
}

}  // namespace
