// Remote toasters: content from a loopback HTTPS server (test CA) sizes the
// toaster before it slides in; late, bodiless or unresolvable content closes
// it unseen; a click in single-command content closes it once.
#include "client/ui_lib/qv_htm_popup_with_child_frame.h"
#include "platform/os/utf8.h"
#include "tests/client/ui_lib/popup_fixture.h"
#include "tests/fixtures/loopback_server.h"
#include "tests/fixtures/test_pki.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace Veilpath::testing;
using platform::htmlkit::Element;
using std::chrono::milliseconds;
using std::chrono::seconds;

// A base class rather than members of the fixture, because bases are built in order: the
// certificates and the server exist before the popup fixture's constructor asks for the CA file,
// and they outlive the application and manager in that fixture.
struct ChildFrameServer {
  TestPki pki;
  // Must stay below pki, since its initializer takes the certificate from it.
  LoopbackServer server{pki.Valid()};
};

class ChildFramePopup : private ChildFrameServer, public PopupModelFixture {
 protected:
  // The test CA becomes the application's trusted root, without which the https pages of the
  // loopback server would not be accepted.
  ChildFramePopup() : PopupModelFixture(pki.CaFile()) {}

  std::string Url(const std::string& path) const { return "https://localhost:" + std::to_string(server.Port()) + path; }
  QvPopupMessageParams Remote(const std::string& url) {
    // Unlike Message() in the fixture, this passes a toaster factory, and Frame() relies on the
    // popup being of the child frame class.
    QvPopupMessageParams message(L"", nullptr, 10, 64, L"remote", 30, L"IDR_HTM_TASKBAR_POPUP_REMOTE",
                                 platform::os::WideFromUtf8(url), 0, nullptr, GetToasterFactory());
    message.listener = &listener;
    return message;
  }
  // Real time for the loader's threads, with the main loop running.
  static bool WaitFor(const std::function<bool()>& done) {
    // Up to 500 rounds of 10 ms, about five real seconds. Virtual time stands still meanwhile, so
    // no popup timer fires here, and a test that needs the slide to finish calls RunUntil
    // afterwards.
    for (int round = 0; round < 500; ++round) {
      platform::ui::RunPendingMessages();
      if (done()) return true;
      std::this_thread::sleep_for(milliseconds(10));
    }
    return false;
  }
  QvHtm_PopupWithChildFrame& Frame(std::size_t index) const {
    // The reference cast throws if the popup is of another class, so a wrong kind of toaster fails
    // the test at once.
    return dynamic_cast<QvHtm_PopupWithChildFrame&>(Popup(index));
  }
  Element InContent(std::size_t index, const char* selector) const {
    return Frame(index).FindById("content_frame").SelectFirst(selector);
  }
  // Call it before the toaster that asks for the path is shown, as the answer has to be in place
  // when the request comes.
  void Serve(const std::string& path, std::string body) {
    server.Script(path, ScriptedAnswer{200, std::move(body), "text/html"});
  }

  using ChildFrameServer::server;
  RecordingPopupListener listener;
};

TEST_F(ChildFramePopup, ContentSizesTheToasterBeforeItSlidesIn) {
  Serve("/offer.htm",
        "<body style='margin:0'><p id=text>A long offer text that wraps at its narrowest word</p></body>");
  manager.Show(Remote(Url("/offer.htm")));
  ASSERT_EQ(manager.Popups().size(), 1u);
  QvHtm_PopupWithChildFrame& popup = Frame(0);
  // The window already exists at this point, but it stays hidden while the content is pending.
  EXPECT_FALSE(WindowOf(popup).shown);
  EXPECT_TRUE(popup.IsContentPending());
  ASSERT_TRUE(WaitFor([&] { return popup.ContentLoaded(); }));
  EXPECT_EQ(popup.GetDocument().Body().AttributeOr("style_modifier"), "remote");
  const Element frame = popup.FindById("content_frame");
  EXPECT_EQ(frame.FrameDocument()->Origin().kind, platform::htmlkit::DocumentOrigin::Kind::kRemote);
  // As wide as the narrowest layout: the text wraps rather than widening the toaster.
  const std::string width = frame.GetStyleAttribute("width").value_or("");
  ASSERT_FALSE(width.empty());
  // stoi reads the leading digits and ignores a unit behind them, so the style value can be
  // compared as a number.
  EXPECT_LT(std::stoi(width), 150);
  // Shown as soon as the content is in, with no virtual time passed. Only the slide itself still
  // needs the timers that RunUntil drives.
  EXPECT_TRUE(WindowOf(popup).shown);
  ASSERT_TRUE(RunUntil([&] { return popup.State() == kPopupShown; }));
  EXPECT_TRUE(listener.failures.empty());
}

TEST_F(ChildFramePopup, ContentThatNeverComesWholeClosesTheToasterUnseen) {
  // Silent, beyond the body limit, or cut off: the frame's document never arrives.
  const std::pair<const char*, ScriptedAnswer> cases[] = {
      {"/silent.htm", ScriptedAnswer{200, "", "text/html", {}, ScriptedAnswer::Kind::kStaySilent}},
      {"/huge.htm", ScriptedAnswer{200, "", "text/html", {}, ScriptedAnswer::Kind::kFlood, {}, std::size_t{64} << 20}},
      {"/cut.htm", ScriptedAnswer{200,
                                  "<body><p>" + std::string(100000, 'x') + "</p></body>",
                                  "text/html",
                                  {},
                                  ScriptedAnswer::Kind::kCutMidway}},
  };
  for (const auto& [path, answer] : cases) {
    SCOPED_TRACE(path);
    // The cases share one listener and one desktop, so both records are emptied to let the exact
    // comparisons below count this case alone.
    listener.failures.clear();
    desktop->destroyed.clear();
    server.Script(path, answer);
    manager.Show(Remote(Url(path)));
    ASSERT_TRUE(server.WaitForRequests(server.Requests().size() + 1, seconds(5)));
    // Kept now because the popup is gone by the time the destroyed windows are compared.
    const auto window = Popup(0).GetHwnd();
    // The two runs bracket the deadline in virtual time: after 14 s the toaster still waits
    // unseen, and after 16 s it has gone.
    Run(seconds(14));
    ASSERT_EQ(manager.Popups().size(), 1u);
    EXPECT_FALSE(WindowOf(Popup(0)).shown);
    Run(seconds(2));
    EXPECT_TRUE(manager.Popups().empty());
    // Comparing the whole list also catches a failure that is reported twice.
    EXPECT_EQ(listener.failures, std::vector<int>{kPopupContentLate});
    EXPECT_EQ(desktop->destroyed, std::vector<platform::ui::WindowHandle>{window});
  }
}

TEST_F(ChildFramePopup, ContentWithoutABodyOrAnUnknownElementNumberClosesIt) {
  Serve("/frameset.htm", "<frameset><frame></frameset>");
  manager.Show(Remote(Url("/frameset.htm")));
  // Waits in real time, because the page arrives through the loader's threads.
  ASSERT_TRUE(WaitFor([&] { return manager.Popups().empty(); }));
  EXPECT_EQ(listener.failures, std::vector<int>{kPopupContentWithoutBody});

  // The default resource loader knows no element numbers.
  listener.failures.clear();
  // A bare number in place of a URL. Running the pending messages is enough to close this toaster,
  // and the listener hears no failure, unlike with the frameset above.
  manager.Show(Remote("227"));
  platform::ui::RunPendingMessages();
  EXPECT_TRUE(manager.Popups().empty());
  EXPECT_TRUE(listener.failures.empty());
}

TEST_F(ChildFramePopup, WithoutAURLTheMessageTextIsTheContent) {
  auto message = Remote("");
  message.text = L"<body><p id=own>Own words</p></body>";
  manager.Show(message);
  // No server answer is awaited here, so virtual time alone brings the toaster into place.
  ASSERT_TRUE(RunUntil([&] { return Popup(0).State() == kPopupShown; }));
  EXPECT_EQ(InContent(0, "#own").Text(), "Own words");
}

TEST_F(ChildFramePopup, UnfilledPlaceholdersAreNeverRequested) {
  Serve("/offer.htm", "<body><img src='/pixel.gif?r={GA-RANDOM}'><p id=shown>Offer</p></body>");
  manager.Show(Remote(Url("/offer.htm")));
  ASSERT_TRUE(WaitFor([&] { return Frame(0).ContentLoaded(); }));
  EXPECT_TRUE(InContent(0, "#shown"));
  // A real pause, so that a wrongly sent image request would have time to reach the server before
  // the list is searched.
  std::this_thread::sleep_for(milliseconds(100));
  for (const auto& request : server.Requests()) EXPECT_EQ(request.target.find("pixel"), std::string::npos);

  manager.Show(Remote(Url("/offer.htm?res={SCREEN-RESOLUTION}")));
  Run(seconds(16));
  // The one request is that of the first page. The second URL carries a placeholder itself, so not
  // even its page is asked for.
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(ChildFramePopup, AClickInSingleCommandContentClosesTheToasterOnce) {
  // Even with noclose; the command still runs as the policy lets it.
  Serve("/one.htm",
        "<body><a id=go class=btn noclose=1 qv_command='shell_exec:https://example.com/deal'>Go</a></body>");
  Serve("/refused.htm", "<body><a id=go class=btn qv_command='app:start_veil_path'>Go</a></body>");
  manager.Show(Remote(Url("/one.htm")));
  ASSERT_TRUE(WaitFor([&] { return Frame(0).ContentLoaded(); }));
  ASSERT_TRUE(RunUntil([&] { return Popup(0).State() == kPopupShown; }));
  // A local toaster stacked beyond it.
  manager.Show(Message(8));
  ASSERT_TRUE(RunUntil([&] { return Popup(1).State() == kPopupShown; }));
  // Position and height are read before the clicks, since the first click already closes the lower
  // toaster and moves this one.
  const int above = WindowOf(Popup(1)).WindowRect().y;
  const int extent = WindowOf(Popup(0)).WindowRect().height;
  const Element go = InContent(0, "#go");
  go.SendEvent(platform::htmlkit::event::kButtonClick, go);
  // Sent before any pending message runs, so the popup still exists. Both clicks run the command,
  // but the stack may shift by one toaster height only.
  go.SendEvent(platform::htmlkit::event::kButtonClick, go);
  EXPECT_EQ(app.opened_urls.size(), 2u);
  EXPECT_EQ(WindowOf(Popup(1)).WindowRect().y, above + extent);
  platform::ui::RunPendingMessages();
  ASSERT_EQ(manager.Popups().size(), 1u);

  manager.Show(Remote(Url("/refused.htm")));
  // The size is tested first, so Frame(1) is not evaluated before that popup exists. The local
  // toaster has moved to index 0 by now.
  ASSERT_TRUE(WaitFor([&] { return manager.Popups().size() == 2 && Frame(1).ContentLoaded(); }));
  const Element refused = InContent(1, "#go");
  refused.SendEvent(platform::htmlkit::event::kButtonClick, refused);
  // The policy refuses this command, so nothing is recorded, yet the click still closes the
  // toaster.
  EXPECT_TRUE(app.commands.empty());
  EXPECT_EQ(Popup(1).State(), kPopupClosed);
}

}  // namespace
