/*
 * Checks the application object through TestApp: finding behaviors by name and hosts by window,
 * setting up the HTML engine, stamping the time of the last closed popup and logging commands by
 * where they came from. Each fixture test gets its own virtual clock and app, so time moves only
 * when a test advances it. The last test needs a process that ends, so it starts a separate
 * program and examines its output and exit status.
 */
#include "client/ui_lib/qv_app.h"

#include "client/ui_lib/command.h"
#include "platform/htmlkit/dom/document.h"
#include "platform/os/process.h"
#include "platform/os/wait.h"
#include "tests/client/ui_lib/ui_lib_fixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using namespace Veilpath::testing;

class QvAppTest : public ::testing::Test {
 protected:
  // Members are built in the order they are declared, so the clock has to stand before the app
  // that is given it.
  platform::os::VirtualClock clock;
  TestApp app{clock};
};

TEST_F(QvAppTest, BehaviorsByName) {
  EXPECT_EQ(app.FindBehavior("QvBehav_IAccFactory")->Name(), "QvBehav_IAccFactory");
  ASSERT_NE(app.FindBehavior("accesskeys"), nullptr);  // second in the list
  // Names are compared with their case: this one differs from the behavior found above only in its
  // capitals.
  EXPECT_EQ(app.FindBehavior("AccessKeys"), nullptr);
  EXPECT_EQ(app.FindBehavior("nobody"), nullptr);
  TestHost host;
  host.Load("<body><p id=a></p><p id=b></p></body>");
  // A factory answers a new handler per element, a plain behavior itself.
  EXPECT_NE(app.FindBehavior("QvBehav_IAccFactory", host.ById("a")),
            app.FindBehavior("QvBehav_IAccFactory", host.ById("b")));
  EXPECT_EQ(app.FindBehavior("accesskeys", host.ById("a")), app.FindBehavior("accesskeys", host.ById("b")));
  app.ExitInstance();
  EXPECT_EQ(app.FindBehavior("accesskeys"), nullptr);
}

TEST_F(QvAppTest, HostsByWindow) {
  EXPECT_EQ(app.FindHostByWindow(0), nullptr);
  auto host = std::make_unique<TestHost>();
  // The handle is kept in a variable because the host is gone by the time it is looked up again.
  const auto window = host->GetHwnd();
  EXPECT_EQ(app.FindHostByWindow(window), host.get());
  host.reset();
  EXPECT_EQ(app.FindHostByWindow(window), nullptr);
}

TEST_F(QvAppTest, InitHtmlEngineInstallsTheCommonStyleSheet) {
  app.InitInstance();
  EXPECT_NE(app.GetKit()->MasterCss().find("margin-left: 4px"), std::string::npos);
  ASSERT_TRUE(app.GetKit()->GetDataLoader());
  EXPECT_EQ(app.GetKit()->GetDataLoader()("res:ab", platform::htmlkit::DataKind::kImage),
            std::optional<std::string>("x"));
}

TEST_F(QvAppTest, LastPopupClosedTickIsTheClocksMilliseconds) {
  // 24 * 60 hours are 60 days or 5,184,000,000 ms, while 32 bits end at 4,294,967,295.
  clock.Advance(std::chrono::hours(24 * 60));  // beyond what 32 bits of milliseconds hold
  app.StampLastPopupClosed();
  EXPECT_EQ(app.LastPopupClosedTick(), static_cast<std::uint64_t>(clock.Now().count()));
  EXPECT_GT(app.LastPopupClosedTick(), 0xFFFFFFFFull);
}

TEST_F(QvAppTest, TrackIpmCommandCategories) {
  TestWindowHost main;
  main.contents_page = L"page_status";
  main.Load(
      "<body><button id=connect>c</button><div id=taskbar><li id=item>i</li></div><div class=tile id=t>t</div>"
      "<div ipm_url='https://ads.example'><frame class=ipm_frame id=banner></frame></div></body>");
  main.GetDocument().LoadFrame(main.ById("banner"), "<body><button id=in_banner>b</button></body>", {});
  TestHost dialog;
  dialog.LoadPage(L"IDR_HTM_DIALOG_ABOUT", nullptr);
  app.SetMainWindow(&main);

  const auto track = [&](const wchar_t* text, const platform::htmlkit::Element& source, QvHtm_Base* host) {
    app.logs.clear();
    QvHtm_Command command(text, source);
    app.TrackIpmCommand(command, host);
    return app.logs.empty() ? std::wstring(L"<none>") : app.logs.front().area;
  };
  const auto banner_button = main.ById("banner").FrameDocument()->Root().SelectFirst("#in_banner");
  // The button lies in neither the taskbar, a tile nor a banner, so the area is made from the main
  // window's contents_page.
  EXPECT_EQ(track(L"app:start_veil_path", main.ById("connect"), &main), L"page/page_status");
  EXPECT_EQ(app.logs.front().component, L"app:start_veil_path");
  EXPECT_EQ(app.logs.front().text, L"start_veil_path");
  EXPECT_EQ(app.logs.front().level, 1);
  EXPECT_EQ(track(L"app:x", main.ById("item"), &main), L"menu");
  EXPECT_EQ(track(L"app:x", main.ById("t"), &main), L"tile");
  // The address comes from the ipm_url of the element around the frame, and is logged with a slash
  // at its end that the attribute lacks.
  EXPECT_EQ(track(L"shell_exec:https://x", banner_button, &main), L"banner/https://ads.example/");
  EXPECT_EQ(track(L"app:x", {}, &main), L"");
  // A host that is not the main window gives "dialog/" and its page name without the leading
  // "IDR_HTM_".
  EXPECT_EQ(track(L"ok", dialog.ById("ok"), &dialog), L"dialog/DIALOG_ABOUT");
  EXPECT_EQ(track(L"ok", {}, nullptr), L"dialog/");
  // Several commands in one text leave no log entry at all.
  EXPECT_EQ(track(L"{app:a}{app:b}", main.ById("connect"), &main), L"<none>");

  const std::wstring long_text = L"app:" + std::wstring(96, L'v');
  track(long_text.c_str(), main.ById("connect"), &main);
  // The command is 4 + 96 = 100 characters long; its first 60 are kept, "app:" and 56 times "v".
  EXPECT_EQ(app.logs.front().component, long_text.substr(0, 60));

  app.SetMainWindow(nullptr);
  // With no main window set, the same host counts as a dialog. Its markup came through Load and
  // not from a named page, so nothing follows the slash.
  EXPECT_EQ(track(L"app:x", main.ById("connect"), &main), L"dialog/");
  app.SetMainWindow(&main);
  TestHost popup;
  popup.LoadPage(L"IDR_HTM_PAGE_A", nullptr);
  EXPECT_EQ(track(L"x", {}, &popup), L"dialog/PAGE_A");
}

TEST(QvAppNoDisplay, EndsTheProcessWith666) {
  platform::os::SpawnRequest request;
  request.program = QV_APP_NO_DISPLAY;
  // The list replaces the environment, so DISPLAY is missing in the child even if the tests
  // themselves run under a display.
  request.environment = std::vector<std::string>{"PATH=/usr/bin:/bin", "HOME=/nonexistent"};
  auto spawned = platform::os::Process::Spawn(request);
  ASSERT_NE(spawned.process, nullptr);
  std::string output;
  char buffer[256];
  for (ssize_t got; (got = ::read(spawned.output.fd(), buffer, sizeof buffer)) > 0;) {
    output.append(buffer, static_cast<std::size_t>(got));
  }
  // The output is read to its end before this wait, since a child stuck on writing would not exit.
  // The status expected afterwards is 666 - 2 * 256 = 154.
  platform::os::WaitOne(spawned.process, std::chrono::seconds(10), platform::os::RealClock::Instance());
  // An exit status is eight bits: 666 arrives as 666 & 0xFF.
  EXPECT_EQ(spawned.process->ExitCode(), std::optional<std::uint32_t>(666 & 0xFF));
  EXPECT_EQ(output,
            "GTK cannot be loaded to properly start GUI. Therefore process cannot continue.\n"
            "No X display: the environment variable DISPLAY is not set.\n");
}

}  // namespace
