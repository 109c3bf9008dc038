// The tutorial in the whole client on the display: its page comes from a
// loopback HTTPS messaging host (test CA) in the embedded browser, and the
// page's command closes it for good and connects, when its host is friendly;
// while it is modal the toasters stay usable and the session's end ends it.
#include "client/app/shared/client_messages.h"
#include "platform/os/utf8.h"
#include "platform/os/wait.h"
#include "tests/client/app/gui/gui_app_fixture.h"
#include "tests/fixtures/loopback_server.h"
#include "tests/fixtures/scoped_environment.h"
#include "tests/fixtures/test_pki.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <csignal>
#include <iterator>

namespace Veilpath::testing {
namespace {

// The page's colour, as the screen shows it.
constexpr std::uint32_t kPageColour = 0x20a040;

constexpr char kTutorialPage[] = R"(<html><body style="background-color: #20a040"><p>Welcome</p><script>
window.addEventListener('load', function () {
  QvCommand('{app:close_veilpath_tutorial}{app:start_veil_path}');
});
</script></body></html>)";

// A page that closes the tutorial through the script function's other name.
constexpr char kClosingPage[] = R"(<html><body><script>
window.addEventListener('load', function () { qvCommand('{close}'); });
</script></body></html>)";

class TutorialGui : public ClientGuiTest {
 protected:
  // A linked client in state Ready whose messaging host is the loopback server.
  void StartWithMessaging(const std::wstring& friendly_pattern, const char* page = kTutorialPage) {
    server_.Script("/api/", ScriptedAnswer{200, page, "text/html"});
    service_.SetState(2);
    adjust_parts_ = [this](ClientParts& parts) {
      parts.take_end_session_signals = take_end_session_signals_;
      parts.deployment->MessagingHost = L"127.0.0.1";
      parts.deployment->MessagingPort = server_.Port();
      parts.deployment->CaFile = platform::os::WideFromUtf8(pki_.CaFile());
      parts.report = [this](const std::wstring& line) { reports_.push_back(line); };
    };
    StartClient({L"/nogui"});
    app_->Friendly().SetSource([friendly_pattern] { return friendly_pattern; });
    ASSERT_TRUE(
        PumpUntil([&] { return app_->Words().ServiceLinkState.load() == kLinked; }, std::chrono::milliseconds(20000)));
    Pump(std::chrono::milliseconds(50));
    service_.TakeCalls();
  }
  bool Called(const std::vector<std::wstring>& calls, const std::wstring& call) const {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }

  // The embedded browser's view in a window's widgets; null for none.
  static WebKitWebView* BrowserViewIn(GtkWidget* widget) {
    if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    WebKitWebView* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* child = children; child != nullptr && found == nullptr; child = child->next) {
      found = BrowserViewIn(GTK_WIDGET(child->data));
    }
    g_list_free(children);
    return found;
  }

  std::vector<std::wstring> BrowserReports() const {
    std::vector<std::wstring> lines;
    std::copy_if(reports_.begin(), reports_.end(), std::back_inserter(lines),
                 [](const std::wstring& line) { return line.starts_with(L"browser window"); });
    return lines;
  }

  bool take_end_session_signals_ = false;
  std::vector<std::wstring> reports_;
  TestPki pki_;
  LoopbackServer server_{pki_.Valid()};
  ScopedEnvironmentVariable state_home_{"XDG_STATE_HOME", (folder_.path() / "state").string()};
};

TEST_F(TutorialGui, ThePagesCloseCommandEndsTheTutorialForGoodAndConnects) {
  StartWithMessaging(LR"(127\.0\.0\.1)");
  {
    const SafetyClose safety(20000);
    app_->ShowTutorial();  // Getting started: modal until the page closes it
    EXPECT_FALSE(safety.fired);
  }
  platform::ui::RunPendingMessages();
  const auto calls = service_.TakeCalls();
  EXPECT_TRUE(Called(calls, L"write Veilpath/DontShowTutorial=1"));
  EXPECT_TRUE(Called(calls, L"connect 0")) << "the queued start runs on the UI thread";
  ASSERT_FALSE(server_.Requests().empty());
  EXPECT_NE(server_.Requests().front().target.find("&p_elm=252&"), std::string::npos);
}

TEST_F(TutorialGui, ThePagesQvCommandCloseEndsTheTutorialForNowOnly) {
  StartWithMessaging(LR"(127\.0\.0\.1)", kClosingPage);
  {
    const SafetyClose safety(20000);
    app_->ShowTutorial();
    EXPECT_FALSE(safety.fired) << "the page closed it";
  }
  platform::ui::RunPendingMessages();
  EXPECT_FALSE(Called(service_.TakeCalls(), L"write Veilpath/DontShowTutorial=1"));
}

TEST_F(TutorialGui, AnUnfriendlyHostsPageReachesNothing) {
  StartWithMessaging(LR"(friendly\.example)");
  {
    const SafetyClose safety(4000);
    app_->ShowTutorial();
    EXPECT_TRUE(safety.fired) << "only the test closed it";
  }
  platform::ui::RunPendingMessages();
  const auto calls = service_.TakeCalls();
  EXPECT_FALSE(Called(calls, L"write Veilpath/DontShowTutorial=1"));
  EXPECT_FALSE(Called(calls, L"connect 0"));
}

// The engine can show the tutorial no page: its web process ends, and again
// while it shows the offline page. The tutorial closes with one report line,
// rather than staying a blank modal window.
TEST_F(TutorialGui, ATutorialWhoseEngineCanShowNoPageClosesWithOneReportLine) {
  StartWithMessaging(LR"(friendly\.example)");  // the page never closes it
  WebKitWebView* view = nullptr;
  const auto uri = [&] {
    const char* shown = webkit_web_view_get_uri(view);
    return std::string(shown != nullptr ? shown : "");
  };
  const auto shows = [&](const std::string& url) { return uri() == url && webkit_web_view_is_loading(view) == FALSE; };
  const std::string page = "https://127.0.0.1:" + std::to_string(server_.Port()) + "/api/";
  const auto tutorials_view = [] {
    const auto shown = ShownWindows();
    return shown.empty() ? nullptr : BrowserViewIn(shown.back());
  };
  const InModalRun during(
      [&] {
        view = tutorials_view();
        ASSERT_TRUE(PumpUntil([&] { return uri().starts_with(page); }, std::chrono::seconds(10)));
        webkit_web_view_terminate_web_process(view);
        ASSERT_TRUE(PumpUntil([&] { return shows("res:offline.htm"); }, std::chrono::seconds(10))) << uri();
        EXPECT_EQ(BrowserReports(), std::vector<std::wstring>{});
        webkit_web_view_terminate_web_process(view);
      },
      [&] { return tutorials_view() != nullptr; });
  const SafetyClose safety(20000);
  app_->ShowTutorial();
  EXPECT_TRUE(during.ran);
  EXPECT_FALSE(safety.fired) << "the tutorial closed itself";
  EXPECT_EQ(BrowserReports(), std::vector<std::wstring>{
                                  L"browser window closed: its web process ended while it showed the offline page"});
}

// A toaster that comes while the tutorial is modal stays the user's: its
// pin, its check box and its close button take clicks (only the tutorial's
// owner waits), and once it went the tutorial's page shows again where it was.
TEST_F(TutorialGui, AToasterOverTheModalTutorialTakesClicksAndUncoversItsPageAgain) {
  StartWithMessaging(LR"(friendly\.example)");  // the page never closes it
  bool returned = false;
  const InModalRun during([&] {
    EXPECT_FALSE(returned) << "inside the tutorial's modal run";
    // The tutorial in the screen's bottom-right corner, where toasters come.
    const auto shown = ShownWindows();
    ASSERT_FALSE(shown.empty());
    GtkWindow* tutorial = GTK_WINDOW(shown.back());
    int width = 0;
    int height = 0;
    gtk_window_get_size(tutorial, &width, &height);
    const platform::ui::Rect screen = platform::ui::ScreenRect();
    gtk_window_move(tutorial, screen.width - width, screen.height - height);
    const auto count = [](const platform::ui::Rect& area, std::uint32_t colour) {
      const auto pixels = ScreenPixels(area.x, area.y, area.width, area.height);
      return std::count(pixels.begin(), pixels.end(), colour);
    };
    const platform::ui::Rect corner{screen.width - 200, screen.height - 60, 190, 50};
    ASSERT_TRUE(
        PumpUntil([&] { return count(corner, kPageColour) == corner.width * corner.height; }, std::chrono::seconds(10)))
        << "the page shows in the corner";

    platform::ui::PostMessage(app_->Tray().Handle(), WM_KW_TOASTER_EVENT, 0, 3);
    QvHtm_Popup* toaster = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (toaster = Toaster("Disconnected")) != nullptr; }, std::chrono::seconds(5)));
    const platform::ui::Rect covered = toaster->WindowRect();
    ClickElement(*toaster, toaster->FindById("pin"));
    EXPECT_TRUE(PumpUntil([&] { return toaster->Sticky(); })) << "pinned";
    const auto check = toaster->GetRootElement().SelectFirst("widget[type=\"checkbox\"]");
    ClickElement(*toaster, check);
    EXPECT_TRUE(PumpUntil([&] { return (check.State() & platform::htmlkit::state::kChecked) != 0; })) << "checked";
    ClickElement(*toaster, toaster->FindById("close"));
    ASSERT_TRUE(PumpUntil([&] { return app_->GetToasterManager()->Popups().empty(); })) << "closed";
    // Where it was: the page again, not the white of a view left unpainted.
    EXPECT_TRUE(PumpUntil([&] { return count(covered, 0xFFFFFFu) == 0 && count(covered, kPageColour) > 0; },
                          std::chrono::seconds(2)))
        << count(covered, 0xFFFFFFu) << " white pixels where the toaster was";
    CloseShownWindows();  // the tutorial
  });
  const SafetyClose safety(20000);
  app_->ShowTutorial();
  returned = true;
  EXPECT_TRUE(during.ran);
  EXPECT_FALSE(safety.fired);
  platform::ui::RunPendingMessages();
  EXPECT_TRUE(Called(service_.TakeCalls(), L"write Veilpath/DontShowDisconnectedToaster=1"))
      << "the check box's value is stored as the toaster closes";
}

// The end of the session while the tutorial is modal: the modal run ends,
// the client shuts down and its loop ends, in well under two seconds.
TEST_F(TutorialGui, SigtermWhileTheTutorialIsOpenEndsTheClient) {
  take_end_session_signals_ = true;
  StartWithMessaging(LR"(friendly\.example)");
  std::chrono::steady_clock::time_point sent;
  const InModalRun during([&] {
    sent = std::chrono::steady_clock::now();
    ::raise(SIGTERM);
  });
  const SafetyClose safety(20000);
  app_->ShowTutorial();
  while (app_->PumpMessage()) {
  }
  const auto took = std::chrono::steady_clock::now() - sent;
  EXPECT_TRUE(during.ran);
  EXPECT_FALSE(safety.fired);
  EXPECT_LT(took, std::chrono::seconds(2));
  EXPECT_TRUE(
      platform::os::WaitOne(app_->StopEvent(), std::chrono::milliseconds(0), platform::os::RealClock::Instance())
          .signalled())
      << "the client shut down";
}

}  // namespace
}  // namespace Veilpath::testing
