// The tutorial in the whole client on the display: its page comes from a
// loopback HTTPS messaging host (test CA) in the embedded browser, and the
// page's command closes it for good and connects, when its host is friendly.
#include "tests/client/app/gui/gui_app_fixture.h"
#include "tests/fixtures/loopback_server.h"
#include "tests/fixtures/scoped_environment.h"
#include "tests/fixtures/test_pki.h"

#include <algorithm>

namespace Veilpath::testing {
namespace {

constexpr char kTutorialPage[] = R"(<html><body><p>Welcome</p><script>
window.addEventListener('load', function () {
  QvCommand('{app:close_veilpath_tutorial}{app:start_veil_path}');
});
</script></body></html>)";

// Closes every top-level window still open (a tutorial its page never closed).
struct SafetyClose {
  guint id = 0;
  bool fired = false;
  explicit SafetyClose(guint ms) : id(g_timeout_add(ms, &SafetyClose::Fire, this)) {}
  ~SafetyClose() {
    if (!fired) g_source_remove(id);
  }
  SafetyClose(const SafetyClose&) = delete;
  SafetyClose& operator=(const SafetyClose&) = delete;
  static int Fire(void* data);
};

int SafetyClose::Fire(void* data) {
  static_cast<SafetyClose*>(data)->fired = true;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    if (gtk_widget_get_visible(GTK_WIDGET(item->data))) gtk_window_close(GTK_WINDOW(item->data));
  }
  g_list_free(windows);
  return G_SOURCE_REMOVE;
}

class TutorialGui : public ClientGuiTest {
 protected:
  // A linked client in state Ready whose messaging host is the loopback server.
  void StartWithMessaging(const std::wstring& friendly_pattern) {
    server_.Script("/api/", ScriptedAnswer{200, kTutorialPage, "text/html"});
    service_.SetState(2);
    adjust_parts_ = [this](ClientParts& parts) {
      parts.deployment->MessagingHost = L"127.0.0.1";
      parts.deployment->MessagingPort = server_.Port();
      parts.deployment->CaFile = platform::os::WideFromUtf8(pki_.CaFile());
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

}  // namespace
}  // namespace Veilpath::testing
