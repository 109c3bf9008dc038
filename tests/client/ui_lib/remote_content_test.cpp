#include "client/ui_lib/command.h"
#include "client/ui_lib/dom_helpers.h"
#include "platform/htmlkit/dom/document.h"
#include "platform/ui/messages.h"
#include "tests/client/ui_lib/ui_lib_fixture.h"
#include "tests/fixtures/loopback_server.h"
#include "tests/fixtures/test_pki.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <algorithm>
#include <thread>

namespace {

using namespace Veilpath::testing;
using platform::htmlkit::Element;

constexpr char kHostilePage[] = R"(<body>
<button id=b1 qv_command="app:start_veil_path">x</button>
<button id=b2 qv_command="click_button:#start">x</button>
<button id=b3 qv_command="child_window:chart:go">x</button>
<button id=b4 qv_command="shell_exec:https://example.com/offer">x</button>
<button id=b5 qv_command="shell_exec:http://example.com/plain">x</button>
<button id=b6 qv_command="ok">x</button>
<button id=b7 qv_command="{app:a}{app:b}">x</button>
<widget id=w1 type=Chromium url="https://evil.example/"></widget>
<widget id=w2 type=QvHtm_Child html="IDR_HTM_PAGE_A" p="140737488355328"></widget>
<input id=rw RW="property:veilpath/Settings/A" value=1>
<p id=by_setting show_when="config:property:veilpath/Settings/A==5">the setting is 5</p>
<p id=by_program show_when="#start">the program's page has a start button</p>
<p id=by_own show_when="#b1">this page has b1</p>
<p id=title>Hostile</p><div id=contents></div>
<button id=connect default_button qv_command="app:hostile">x</button>
<frame id=keys src="res:DIALOG_KEYS"></frame><frame id=settings src="res:PAGE_A"></frame>
</body>)";

// A program page with a banner frame whose document a loopback HTTPS server
// sends: whatever that document asks for runs nothing of the program's.
class RemoteContent : public ::testing::Test {
 protected:
  void SetUp() override {
    server.Script("/hostile.htm", ScriptedAnswer{200, kHostilePage, "text/html"});
    app.handled_verbs = {L"start_veil_path", L"connect"};
    app.factory = &factory;
    factory.store[L"veilpath/Settings/A"] = platform::htmlkit::Value("5");
    host.handled_verbs = {L"ok"};
    host.Load(
        "<body><button id=start qv_command='app:start_veil_path'>start</button>"
        "<widget id=chart type=chart></widget><frame id=banner src='https://localhost:" +
        std::to_string(server.Port()) +
        "/hostile.htm'></frame><p id=title>Program</p><div id=contents></div>"
        "<button id=connect default_button qv_command='app:connect'>connect</button></body>");
    SetChildWindow(host.ById("chart"), child.GetHwnd());
    for (int round = 0; round < 500 && Banner() == nullptr; ++round) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(Banner(), nullptr);
  }

  platform::htmlkit::Document* Banner() const {
    platform::htmlkit::Document* document = host.ById("banner").FrameDocument();
    return document != nullptr && document->Root().SelectFirst("#b1") ? document : nullptr;
  }
  Element InBanner(const char* id) const { return Banner()->Root().SelectFirst(std::string("#") + id); }
  bool Click(const char* id) const {
    return InBanner(id).SendEvent(platform::htmlkit::event::kButtonClick, InBanner(id));
  }

  TestPki pki;
  LoopbackServer server{pki.Valid()};
  platform::os::VirtualClock clock;
  TestApp app{clock, pki.CaFile()};
  FakeConfigFactory factory;
  TestHost host;
  TestHost child;
};

TEST_F(RemoteContent, HostileFrameRunsNothing) {
  EXPECT_EQ(Banner()->Origin().kind, platform::htmlkit::DocumentOrigin::Kind::kRemote);
  const std::size_t at_load = app.reports.size();
  for (const char* id : {"b1", "b2", "b3", "b5", "b7"}) EXPECT_FALSE(Click(id)) << id;
  EXPECT_TRUE(app.commands.empty());
  EXPECT_TRUE(child.messages.empty());
  EXPECT_TRUE(app.opened_urls.empty());
  EXPECT_TRUE(app.ChainRunner().Chains().empty());
  EXPECT_EQ(app.reports.size() - at_load, 5u);

  // An https page for the user's browser, and the window's own verbs, pass.
  EXPECT_TRUE(Click("b4"));
  EXPECT_EQ(app.opened_urls, std::vector<std::wstring>{L"https://example.com/offer"});
  EXPECT_TRUE(Click("b6"));
  EXPECT_EQ(host.window_commands.back(), L"ok");
  EXPECT_TRUE(app.commands.empty());
  // The program's own button still works.
  EXPECT_TRUE(host.ById("start").SendEvent(platform::htmlkit::event::kButtonClick, host.ById("start")));
  EXPECT_EQ(app.commands, std::vector<std::wstring>{L"app:start_veil_path"});
}

TEST_F(RemoteContent, NoWidgetsScriptsOrSettings) {
  EXPECT_EQ(host.OnCreateControl(InBanner("w1")).handle, 0u);
  EXPECT_EQ(host.OnCreateControl(InBanner("w2")).handle, 0u);
  EXPECT_TRUE(app.browser_windows.empty());
  EXPECT_EQ(GetChildWindow(InBanner("w2")), 0u);  // the forged "p" is only text

  EXPECT_EQ(InBanner("b1").CallScriptMethod(
                "SetHtml", {platform::htmlkit::Value("start"), platform::htmlkit::Value("<b>pwned</b>")}),
            std::nullopt);
  EXPECT_EQ(host.ById("start").Text(), "start");
  EXPECT_EQ(InBanner("b1").CallScriptMethod("SendQvCommand", {platform::htmlkit::Value("app:start_veil_path")}),
            std::optional<platform::htmlkit::Value>(platform::htmlkit::Value()));
  EXPECT_TRUE(app.commands.empty());
  EXPECT_EQ(InBanner("b1").CallScriptMethod("OsVersion", {}), std::optional<platform::htmlkit::Value>("Win7"));

  EXPECT_EQ(host.SaveRwValues(Banner()->Root(), 0), 0u);
  EXPECT_TRUE(factory.saved.empty());
}

// A remote page sees no value of the program's: a bound element keeps the
// page's own value (each refusal told once a load: the page's and the framed
// program page's binding), a condition on a
// setting does not hold, and a selector condition sees only the page itself,
// when the page loads and when the window goes over its own conditions.
TEST_F(RemoteContent, NoProgramValueReachesARemotePage) {
  const auto visibility = [this](const char* id) { return InBanner(id).GetStyleAttribute("visibility").value_or(""); };
  for (const bool window_pass : {false, true}) {
    SCOPED_TRACE(window_pass ? "the window's pass" : "at load");
    if (window_pass) host.EvaluateConditions(host.GetRootElement(), true);
    EXPECT_EQ(InBanner("rw").GetValue().ToText(), "1");
    EXPECT_EQ(visibility("by_setting"), "collapse");
    EXPECT_EQ(visibility("by_program"), "collapse");
    EXPECT_EQ(visibility("by_own"), "visible");
  }
  const auto refusals = std::count(app.reports.begin(), app.reports.end(),
                                   L"refused for a remote document: reading setting \"property:veilpath/Settings/A\"");
  EXPECT_EQ(refusals, 2);
  EXPECT_FALSE(InBanner("settings").FrameDocument()->Root().SelectFirst("#a_check").State() &
               platform::htmlkit::state::kChecked);
}

// The remote page frames program pages: they are remote too, so their
// buttons run nothing and their bound values are never saved.
TEST_F(RemoteContent, ProgramPagesFramedByARemotePageAreRemote) {
  for (const char* id : {"keys", "settings"}) {
    const platform::htmlkit::Document* framed = InBanner(id).FrameDocument();
    ASSERT_NE(framed, nullptr) << id;
    EXPECT_EQ(framed->Origin().kind, platform::htmlkit::DocumentOrigin::Kind::kRemote) << id;
  }
  const Element go = InBanner("keys").FrameDocument()->Root().SelectFirst("#go");
  ASSERT_TRUE(go);
  EXPECT_FALSE(go.SendEvent(platform::htmlkit::event::kButtonClick, go));
  EXPECT_TRUE(app.commands.empty());
  EXPECT_EQ(host.SaveRwValues(host.GetRootElement(), 0), 0u);
  EXPECT_TRUE(factory.saved.empty());
}

// Ids and selectors the window looks up name its own elements, never those
// of the remote page shown before them.
TEST_F(RemoteContent, LookupsStayInTheWindowsOwnDocument) {
  const Element root = host.GetRootElement();
  EXPECT_EQ(host.ById("title").Text(), "Program");
  EXPECT_EQ(host.ById("contents"), root.SelectFirst("#contents"));
  EXPECT_EQ(FindFirst(root, "[default_button]"), root.SelectFirst("#connect"));
  EXPECT_TRUE(QvHtm_Command(L"click_button:#connect").Execute(host.GetHwnd()));
  EXPECT_EQ(app.commands, std::vector<std::wstring>{L"app:connect"});
}

}  // namespace
