/*
 * Runs the whole client against a fake service: start, link, commands, notifications, session end
 * and the cookie store. Most tests begin with StartLinked, which returns once the watcher has
 * linked and the update worker has ended, so that their late calls do not mix with the test's own.
 * TakeCalls then drops what the start recorded, and later comparisons can be exact. Work posted to
 * the UI thread happens only when the test runs RunPendingMessages, which lets a test look at the
 * state before and after it.
 */
#include "client/app/core/cookie_store_setup.h"
#include "client/app/shared/client_messages.h"
#include "client/ui_lib/command.h"
#include "client/ui_lib/ui_language.h"
#include "ipc/notify_client.h"
#include "platform/os/utf8.h"
#include "tests/client/app/core/app_fixture.h"
#include "tests/fixtures/file_text.h"

#include <sys/stat.h>

#include <thread>

namespace Veilpath::testing {
namespace {

using namespace std::chrono_literals;

// The language is chosen before there is a service to store it, so the write must show up among
// the calls of the first link-up. The report list is compared as a whole: a start that goes well
// tells of the missing tray icon and nothing else.
TEST_F(AppTest, StartsInTheTrayLinksAndStoresTheLanguageChosenBeforeTheLink) {
  StartLinked();
  EXPECT_EQ(app_->shows, 0) << "/nogui";
  EXPECT_FALSE(app_->Words().ShowWindowFlag.load());
  EXPECT_EQ(UiLanguage, 1033);
  EXPECT_TRUE(UiLanguageSet);
  EXPECT_NE(app_->Words().TrayWindowHandle.load(), 0u);
  EXPECT_TRUE(app_->NotifyServer().Serving());
  EXPECT_EQ(app_->NotifyServer().Endpoint(), UserFolder() / "VeilpathStandaloneEndpoint_2");
  const auto calls = service_.TakeCalls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), L"write Settings/Language=1033"), calls.end())
      << "written at the first link-up";
  EXPECT_EQ(reports_, std::vector<std::wstring>{L"no tray icon: the desktop has no notification area that takes one"});
}

// The switch is compared without regard to case but as a whole word: "/NoGui" hides the window,
// "/nogui2" does not. All four clients use the same user folder, so each one exits before the next
// starts.
TEST_F(AppTest, WithoutTheSwitchTheMainWindowShowsAndUnknownSwitchesAreIgnored) {
  for (const auto& [arguments, shows] :
       {std::pair{std::vector<std::wstring>{}, 1}, std::pair{std::vector<std::wstring>{L"/NOGUI"}, 0},
        std::pair{std::vector<std::wstring>{L"/NoGui", L"--x"}, 0},
        std::pair{std::vector<std::wstring>{L"/nogui2", L"-v"}, 1}}) {
    WindowlessApp app(Parts(arguments));
    ASSERT_TRUE(app.InitInstance());
    EXPECT_EQ(app.shows, shows) << arguments.size();
    app.ExitInstance();
  }
}

// The same verb in three situations: linked with a session it connects, linked without one it only
// shows the window, and not linked it does nothing. Execute returns true in all of them, since the
// verb is known.
TEST_F(AppTest, StartCommandsByLinkSessionAndWords) {
  StartLinked();
  SetUserSetting(L"Veilpath", L"PreferredServer", L"5");
  service_.TakeCalls();
  struct Case {
    const wchar_t* text;
    std::vector<std::wstring> calls;
    int shows;
  };
  // The rows run in order and share the stored server. It is 5 at first, and a row with a number
  // writes that number before it connects, so the bare verb connects to 7 after the row with 7.
  // Digits are read up to the first other character, so "12x" gives 12, while "x" gives no number.
  // 4294967296 is 2^32, the first value that no longer fits into 32 bits. The refused rows must
  // leave the stored server alone, which the last row shows by connecting to 7 again.
  const Case linked[] = {
      {L"start_veil_path", {L"connect 5"}, 0},
      {L"app:start_veil_path", {L"connect 5"}, 0},
      {L"start_veil_path:12", {L"write Veilpath/PreferredServer=12", L"connect 12"}, 0},
      {L"start_veil_path:12x", {L"write Veilpath/PreferredServer=12", L"connect 12"}, 0},
      {L"start_veil_path:7(opengui=1)", {L"write Veilpath/PreferredServer=7", L"connect 7"}, 1},
      {L"start_veil_path(opengui=0)", {L"connect 7"}, 0},
      // Words that name no number are refused, not read as the optimal location 0.
      {L"app:start_veil_path:999999999999", {}, 0},
      {L"app:start_veil_path:4294967296", {}, 0},
      {L"app:start_veil_path:\u0667", {}, 0},
      {L"app:start_veil_path:-5", {}, 0},
      {L"start_veil_path:x", {}, 0},
      {L"start_veil_path", {L"connect 7"}, 0},
  };
  for (const auto& c : linked) {
    app_->shows = 0;
    // Reports pile up over the rows, so only the lines added by this row are counted.
    const std::size_t reported = reports_.size();
    EXPECT_TRUE(Execute(c.text));
    EXPECT_EQ(service_.TakeCalls(), c.calls) << c.text;
    EXPECT_EQ(app_->shows, c.shows) << c.text;
    // What reaches no call is told in one line.
    ASSERT_EQ(reports_.size() - reported, c.calls.empty() ? 1u : 0u) << c.text;
    if (c.calls.empty()) {
      EXPECT_NE(reports_.back().find(L"the location is no decimal number within 32 bits"), std::wstring::npos);
    }
  }

  // Closing the session leaves ServiceLinkState at linked, which is how the two conditions are
  // told apart here.
  app_->Link().CloseServiceRpc();  // linked, but no session
  service_.TakeCalls();
  app_->shows = 0;
  EXPECT_TRUE(Execute(L"start_veil_path:9"));
  EXPECT_EQ(service_.TakeCalls(), std::vector<std::wstring>{}) << "nothing reaches the service without a session";
  EXPECT_EQ(app_->shows, 1);

  app_->Words().ServiceLinkState = kServiceGone;
  app_->shows = 0;
  EXPECT_TRUE(Execute(L"start_veil_path:9(opengui=1)"));
  EXPECT_EQ(app_->shows, 0) << "not linked: nothing at all";
}

// The window count is not reset in this test: open_gui makes it 1, program_update 2, and the stop
// without a session 3. The last stop, with no link, must leave it at 3.
TEST_F(AppTest, StopAndTheOtherVerbs) {
  StartLinked();
  service_.TakeCalls();
  EXPECT_TRUE(Execute(L"stop_veil_path"));
  EXPECT_EQ(service_.TakeCalls(), std::vector<std::wstring>{L"disconnect"});
  EXPECT_TRUE(Execute(L"create_shortcut"));
  EXPECT_EQ(service_.TakeCalls(), (std::vector<std::wstring>{L"shortcut on", L"write Settings/DesktopShortcut=1"}));
  EXPECT_TRUE(Execute(L"open_gui"));
  EXPECT_TRUE(Execute(L"program_update"));
  EXPECT_EQ(app_->shows, 2);
  // A wait of 0 ms only asks whether the event is set already: the request must have been made by
  // the time Execute returns.
  EXPECT_TRUE(platform::os::WaitOne(app_->UpdateRequestedEvent(), 0ms, real_).signalled());
  EXPECT_FALSE(Execute(L"unknown_verb"));
  EXPECT_FALSE(Execute(L"Stop_veil_path")) << "verbs compare with their case";

  // With a session the same verb disconnected and showed nothing; without one there is nobody to
  // tell, so the user gets the window.
  app_->Link().CloseServiceRpc();
  EXPECT_TRUE(Execute(L"stop_veil_path"));
  EXPECT_EQ(app_->shows, 3) << "linked without a session: the window";
  app_->Words().ServiceLinkState = kLinkNotYet;
  EXPECT_TRUE(Execute(L"stop_veil_path")) << "not linked: inert, and handled";
  EXPECT_EQ(app_->shows, 3);
}

// The element code ends up in the dialog's URL as p_elm, and the recorded URLs stand for the
// dialogs shown. Codes that cannot be parsed must not open a dialog with some default code.
TEST_F(AppTest, TheRemoteContentScreenShowsTheDialogOfItsCode) {
  // Set before the start, so that the client already finds the partner build when it comes up.
  properties_.Set(L"registry://LocalMachine/Veilpath/SpecBuild", std::wstring(L"tolu_build"));
  StartLinked();
  // A command that names no element code is dropped with one line.
  for (const wchar_t* nothing : {L"remote_content_screen", L"remote_content_screen:-1", L"remote_content_screen:x",
                                 L"remote_content_screen:99999999999"}) {
    const std::size_t reported = reports_.size();
    EXPECT_TRUE(Execute(nothing)) << "handled";
    ASSERT_EQ(reports_.size() - reported, 1u) << nothing;
    EXPECT_NE(reports_.back().find(L"the element code is no decimal number within 32 bits"), std::wstring::npos);
  }
  EXPECT_TRUE(remote_dialogs_.empty());

  // On OEM kind 6 the offer's codes carry the offer query; other codes do not.
  EXPECT_TRUE(Execute(L"remote_content_screen:226"));
  EXPECT_TRUE(Execute(L"remote_content_screen:252"));
  ASSERT_EQ(remote_dialogs_.size(), 2u);
  EXPECT_NE(remote_dialogs_[0].find(L"&p_elm=226&"), std::wstring::npos);
  EXPECT_TRUE(remote_dialogs_[0].ends_with(L"&p_wdef=0&p_usdt=0")) << remote_dialogs_[0];
  EXPECT_NE(remote_dialogs_[1].find(L"&p_elm=252&"), std::wstring::npos);
  // Code 252 is not one of the offer's, so its URL must not carry the antivirus fields even on
  // this build.
  EXPECT_EQ(remote_dialogs_[1].find(L"&p_wdef="), std::wstring::npos);

  // Even a valid code opens nothing once the link is gone, yet the command still counts as
  // handled.
  app_->Words().ServiceLinkState = kServiceGone;
  EXPECT_TRUE(Execute(L"remote_content_screen:226"));
  EXPECT_EQ(remote_dialogs_.size(), 2u) << "no URL, no dialog";
}

// Commands come from another thread and are judged by their origin. The local stop goes through,
// while the same text from a remote page is refused; a remote page may still start a connection
// and open an https address, but not a plain http one.
TEST_F(AppTest, QueuedCommandsRunOnTheUiThreadWithTheirOrigin) {
  StartLinked();
  service_.TakeCalls();
  std::thread other([&] {
    app_->QueueAppCommand(L"app:stop_veil_path", 0);
    // A browser page's calls: the maker's pages may connect, never disconnect.
    app_->QueueAppCommand(L"app:start_veil_path:3", 0, CommandOrigin::kRemote);
    app_->QueueAppCommand(L"app:stop_veil_path", 0, CommandOrigin::kRemote);
    app_->QueueAppCommand(L"app:create_shortcut", 0, CommandOrigin::kRemote);
    app_->QueueAppCommand(L"shell_exec:https://example.com/offer", 0, CommandOrigin::kRemote);
    app_->QueueAppCommand(L"shell_exec:http://example.com/plain", 0, CommandOrigin::kRemote);
  });
  // Joining first makes sure that all six commands are queued, so an empty call list shows that
  // they wait for the UI thread, not that they have yet to arrive.
  other.join();
  EXPECT_TRUE(service_.TakeCalls().empty()) << "nothing runs before the UI thread takes it";
  platform::ui::RunPendingMessages();
  EXPECT_EQ(service_.TakeCalls(),
            (std::vector<std::wstring>{L"disconnect", L"write Veilpath/PreferredServer=3", L"connect 3"}));
  EXPECT_EQ(opener_->opened, std::vector<std::wstring>{L"https://example.com/offer"});
  // Commands run in the order they were queued, so the last one queued leaves the last report.
  EXPECT_EQ(reports_.back(), L"refused for a remote document: command \"shell_exec:http://example.com/plain\"");
  for (const wchar_t* refused : {L"app:stop_veil_path", L"app:create_shortcut"}) {
    const std::wstring line = L"refused for a remote document: command \"" + std::wstring(refused) + L"\"";
    // The stop was queued twice, but only the remote one may be reported; a count of 2 would mean
    // that the local one was refused as well.
    EXPECT_EQ(std::count(reports_.begin(), reports_.end(), line), 1) << refused;
  }
}

// Follows a notification from the service's side to the tray, then lets the service stop. After
// that the client must drop its session and still answer the service's calls without passing them
// on.
TEST_F(AppTest, NotificationsReachTheTrayAndAStoppingServiceIsWatchedAgain) {
  StartLinked();
  std::unique_ptr<ipc::ClientNotifyBinding> binding;
  // Connect returns an error that tests false when it succeeded.
  ASSERT_FALSE(ipc::ClientNotifyBinding::Connect(app_->NotifyServer().Endpoint(), 1000ms, 3000ms, binding));
  EXPECT_EQ(binding->NotifyStateChanged(3).result, 0u);
  platform::ui::RunPendingMessages();
  EXPECT_EQ(app_->Tray().TrayState(), 3);

  *service_state_ = kServiceStopped;
  EXPECT_EQ(binding->NotifyServiceStopping().result, 0u);
  platform::ui::RunPendingMessages();  // the tray starts the watcher, which finds the service stopped
  // The watcher works on a thread of its own, so the test polls in real time; the deadline turns a
  // watcher that never finishes into a failure rather than a hang.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (app_->Words().ServiceLinkState.load() != kServiceGone && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(app_->Words().ServiceLinkState.load(), kServiceGone);
  EXPECT_FALSE(app_->Link().HasSession());
  EXPECT_EQ(binding->NotifyStateChanged(2).result, 0u) << "still answered while not linked";
  platform::ui::RunPendingMessages();
  // State 2 was sent, so a tray still at 3 proves that the notification was dropped.
  EXPECT_EQ(app_->Tray().TrayState(), 3) << "but nothing posted";
}

// SendMessage returns only after the window has handled the message, so the stop event, the
// session and the notify server can be checked at once. The exit that follows must cope with
// everything being closed already.
TEST_F(AppTest, TheSessionsEndShutsTheClientDownOnce) {
  StartLinked();
  platform::ui::SendMessage(app_->Words().TrayWindowHandle.load(), platform::ui::message::kEndSession, 1, 0);
  EXPECT_TRUE(platform::os::WaitOne(app_->StopEvent(), 0ms, real_).signalled());
  EXPECT_FALSE(app_->Link().HasSession());
  EXPECT_FALSE(app_->NotifyServer().Serving());
  // Drains what is still queued until PumpMessage returns false, as the client's main loop would
  // at its end.
  while (app_->PumpMessage()) {
  }
  EXPECT_EQ(app_->ExitInstance(), 0) << "again: nothing left to do";
}

// The start must fail with one report that names the folder, both when the run folder is missing
// and when the client's folder in it is a link.
TEST_F(AppTest, AMissingOrForeignUserFolderEndsTheStartNamingIt) {
  // remove takes only an empty folder, which this one still is because no client has started yet.
  std::filesystem::remove(folder_.path() / "run-user");
  WindowlessApp missing(Parts());
  EXPECT_FALSE(missing.InitInstance());
  EXPECT_FALSE(missing.AnotherClientRuns());
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_TRUE(reports_[0].starts_with(L"start failed at the user's client folder: the user's run folder \""))
      << platform::os::Utf8FromWide(reports_[0]);
  EXPECT_NE(reports_[0].find(L"run-user\" is missing"), std::wstring::npos);
  // The exit is called twice to show that it copes with parts that were never started, and with
  // being repeated.
  EXPECT_EQ(missing.ExitInstance(), 0) << "after a partial start";
  EXPECT_EQ(missing.ExitInstance(), 0);

  std::filesystem::create_directories(folder_.path() / "run-user" / "elsewhere");
  // The new run folder gets the right mode and the link's target lies inside it, so the link
  // itself is the one thing left to object to.
  std::filesystem::permissions(folder_.path() / "run-user", std::filesystem::perms(0700));
  std::filesystem::create_directory_symlink(folder_.path() / "run-user" / "elsewhere", UserFolder());
  reports_.clear();
  WindowlessApp linked(Parts());
  EXPECT_FALSE(linked.InitInstance());
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_NE(reports_[0].find(L"is not the user's own folder (or is a link)"), std::wstring::npos);
}

// A site that takes the hooks and does nothing with them.
class IdleCookieSite final : public kzr::ui_lib::CookieHookSite {
 public:
  // The setup needs a site to register with, but these tests call the cookie manager or the
  // client's hooks directly.
  void SetBuildCookieCallback(BuildCookieCallback) override {}
  void SetStoreCookieCallback(StoreCookieCallback) override {}
};

// Three cookie managers share one folder in turn: the first saves a cookie as an earlier run
// would, the client loads it and adds another, and the third reads back what the client saved on
// exit.
TEST_F(AppTest, CookiesOfTheLastRunAreLoadedAtTheStartAndTheStoreIsSavedAtTheExit) {
  const std::filesystem::path config_home = folder_.path() / "config-home";
  kzr::ui_lib::HtmLayoutCookieManager last_run({&clock_, [&config_home] { return config_home; }});
  IdleCookieSite site;
  ASSERT_TRUE(SetUpCookieStore(last_run, site));
  last_run.StoreCookie(L"seen", L"1", L"a.example/", INT64_MAX);
  ASSERT_TRUE(last_run.Save());

  StartLinked();
  for (const char* folder : {"Quorv Software", "Quorv Software/Veilpath", "Quorv Software/Veilpath/cookie"}) {
    struct stat status {};
    ASSERT_EQ(::stat((config_home / folder).c_str(), &status), 0) << folder;
    // Each level is checked, since a folder open to others higher up would not show in the mode of
    // the last one.
    EXPECT_EQ(status.st_mode & 0777, 0700u) << folder;
  }
  const platform::htmlkit::CookieHooks hooks = app_->LoaderCookieHooks();
  ASSERT_TRUE(hooks.build && hooks.store);
  EXPECT_EQ(hooks.build("a.example", "/page", true), "seen=1");
  hooks.store({"new", "2", "a.example", "/", INT64_MAX});
  // The cookie added above is only in the client's store so far; the exit has to write it out.
  app_->ExitInstance();

  kzr::ui_lib::HtmLayoutCookieManager next_run({&clock_, [&config_home] { return config_home; }});
  ASSERT_TRUE(SetUpCookieStore(next_run, site));
  // Two cookies: "seen" from the first run and "new" from the client. One would mean that the exit
  // saved nothing or overwrote the old cookie.
  EXPECT_EQ(next_run.Cookies().at(L"a.example/").size(), 2u);
}

// The file announces 7 items and breaks off inside the first. The start must still link, with a
// store that works and is empty, not one that holds a half-read item.
TEST_F(AppTest, ADamagedCookieFileNeverStopsTheStart) {
  const std::filesystem::path file = folder_.path() / "config-home" / kCookieStoreFile;
  std::filesystem::create_directories(file.parent_path());
  WriteText(file, "<cookies><count>7</count><item_version>0</item_version><item><first>x");
  StartLinked();
  EXPECT_TRUE(cookie_store_.Enabled());
  EXPECT_TRUE(cookie_store_.Cookies().empty());
}

TEST_F(AppTest, NoBinaryValues) {
  WindowlessApp app(Parts());
  std::uint8_t buffer[4] = {1, 2, 3, 4};
  // 99 is a marker: the read has to set the count to 0 itself, while the buffer must keep its
  // bytes.
  std::uint32_t read = 99;
  EXPECT_EQ(app.WriteBinaryValue(L"rect", buffer, sizeof buffer), 0);
  EXPECT_EQ(app.ReadBinaryValue(L"rect", buffer, sizeof buffer, &read), 0);
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(buffer[0], 1) << "nothing read";
}

}  // namespace
}  // namespace Veilpath::testing
