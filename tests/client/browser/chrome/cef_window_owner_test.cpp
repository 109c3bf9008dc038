/*
 * Follows a CefWindowOwner from the creation of its window to its end: which page it loads first,
 * when it reports a load to the parent window, and what happens to events that come late. Each
 * test makes an owner through MakeOwner, plays the engine's part on the fake view and reads the
 * loads, posted messages and timers. Nothing moves by itself: loads end when FinishLoad is called,
 * posted messages arrive when the queue is run, and timers fire on Tick.
 */
#include "client/browser/chrome/cef_window_owner.h"

#include "platform/os/virtual_clock.h"
#include "tests/client/browser/chrome/chrome_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace Veilpath::testing;
using platform::os::Milliseconds;

// The clock is declared before the app, which keeps using it, and so outlives it. Owners are
// locals of the tests and go before both.
class OwnerFlow : public ::testing::Test {
 protected:
  // The parent is `page`, so page-loaded messages end up in `page.loaded`. CreateWindow sends the
  // create message, after which View() and Host() refer to this owner's view and window.
  std::unique_ptr<RecordingOwner> MakeOwner(const std::wstring& url, const std::string& content = {}) {
    BrowserWindowParams params = MakeParams(url, page.handle);
    params.content = content;
    auto owner = std::make_unique<RecordingOwner>(app, std::move(params));
    owner->CreateWindow();
    return owner;
  }
  FakeBrowserView& View() { return *app.Fake().LastView(); }
  FakeHostWindow& Host() { return *app.Fake().hosts.back(); }
  // Runs the message queue before it counts, so calling it also delivers whatever was posted until
  // then.
  std::size_t PagesLoaded() {
    platform::ui::RunPendingMessages();
    return page.loaded.size();
  }
  // The clock has to advance first, since FireDue runs just the timers that are due at the current
  // time.
  void Tick() {
    clock.Advance(Milliseconds(200));
    app.WindowTimers().FireDue();
  }

  platform::os::VirtualClock clock;
  ChromeTestApp app{clock};
  PageWindow page;
};

TEST_F(OwnerFlow, WebUrlShowsTheLoadingPageFirstAndReportsOnlyItsOwnLoad) {
  const auto owner = MakeOwner(L"https://www.veilpath.com/tour.htm");
  ASSERT_EQ(app.Fake().created.size(), 1u);
  EXPECT_EQ(app.Fake().created[0].parent, owner->Handle());
  EXPECT_EQ(View().loads, std::vector<std::string>{"res:loading.htm"});
  EXPECT_TRUE(owner->PendingNavigation());
  // The end of the loading page starts the real address and is not reported; only the second
  // FinishLoad posts a page-loaded message.
  View().FinishLoad(0);
  EXPECT_EQ(View().loads, (std::vector<std::string>{"res:loading.htm", "https://www.veilpath.com/tour.htm"}));
  EXPECT_EQ(PagesLoaded(), 0u);
  View().FinishLoad(200);
  ASSERT_EQ(PagesLoaded(), 1u);
  EXPECT_EQ(page.loaded[0].id, "web");
}

TEST_F(OwnerFlow, ProgramPageLoadsDirectlyAndEveryLoadEndIsReported) {
  const auto owner = MakeOwner(L"res:page.htm");
  EXPECT_EQ(View().loads, std::vector<std::string>{"res:page.htm"});
  View().FinishLoad(0);
  View().FinishLoad(0);
  EXPECT_EQ(PagesLoaded(), 2u);
}

TEST_F(OwnerFlow, UpperCaseHttpIsNoWebUrlAndLoadsDirectly) {
  const auto owner = MakeOwner(L"HTTP://www.veilpath.com/");
  // The scheme compares with its case, so no loading page is put in front and nothing is left
  // pending.
  EXPECT_FALSE(owner->PendingNavigation());
  EXPECT_EQ(View().loads, std::vector<std::string>{"HTTP://www.veilpath.com/"});
}

TEST_F(OwnerFlow, NavigateWhileLoadingWaitsForTheFirstIdleTickAndStopsTheTimer) {
  const auto owner = MakeOwner(L"res:page.htm");
  // While a page loads the new address is only kept; a timer tick that finds the view idle loads
  // it.
  owner->Navigate(L"res:next.htm");
  EXPECT_EQ(View().loads.size(), 1u);
  Tick();
  EXPECT_EQ(View().loads.size(), 1u);  // still loading
  View().FinishLoad(0);
  Tick();
  EXPECT_EQ(View().loads, (std::vector<std::string>{"res:page.htm", "res:next.htm"}));
  View().FinishLoad(0);
  Tick();
  Tick();
  EXPECT_EQ(View().loads.size(), 2u);
  // A timer left running would still have a due time here, even if it loaded nothing more.
  EXPECT_FALSE(app.WindowTimers().NextDue().has_value());
}

TEST_F(OwnerFlow, BackgroundIsPaintedUntilAPageHasLoaded) {
  const auto owner = MakeOwner(L"res:page.htm");
  // Before the first load the erase message answers 1 with the colour 0xF2F2F2; afterwards it
  // answers 0 and paints nothing, leaving the area to the page.
  EXPECT_EQ(Host().Erase(), std::make_pair(std::intptr_t{1}, std::optional<std::uint32_t>(0xF2F2F2)));
  View().FinishLoad(0);
  EXPECT_EQ(Host().Erase(), std::make_pair(std::intptr_t{0}, std::optional<std::uint32_t>()));
}

TEST_F(OwnerFlow, FocusAndSizeReachTheBrowserWindow) {
  const auto owner = MakeOwner(L"res:page.htm");
  EXPECT_EQ(owner->BrowserWindow(), View().Window());
  platform::ui::SendMessage(owner->Handle(), platform::ui::message::kSetFocus, 0, 0);
  platform::ui::SendMessage(owner->Handle(), platform::ui::message::kSize, 0, 0);
  platform::ui::RunPendingMessages();
  // Only the focus message is handed on to the view; a new size shows up as a fit of the browser
  // window in its host.
  EXPECT_EQ(View().messages, std::vector<std::uint32_t>{platform::ui::message::kSetFocus});
  EXPECT_EQ(Host().fitted, (std::vector<platform::ui::WindowHandle>{View().Window(), View().Window()}));
}

TEST_F(OwnerFlow, SecondBrowserClosesTheFirstWhoseLateEventsGoNowhere) {
  const auto owner = MakeOwner(L"res:page.htm");
  // Kept here because LastView moves on to the second browser. The first is merely asked to close
  // and can still send events, which must reach neither the owner nor the page.
  const auto first = app.Fake().LastView();
  owner->CreateBrowser(BrowserCreateRecord{owner->Handle(), {}, "res:other.htm", "res:offline.htm", {}});
  EXPECT_EQ(first->close_requests, 1);
  ASSERT_NE(app.Fake().LastView(), first);
  first->FinishLoad(0);
  EXPECT_EQ(first->Message("qvCommand", {"go"}), std::nullopt);
  EXPECT_EQ(PagesLoaded(), 0u);
  EXPECT_TRUE(owner->calls.empty());
  View().FinishLoad(0);
  EXPECT_EQ(PagesLoaded(), 1u);
}

TEST_F(OwnerFlow, NothingReachesAnOwnerThatIsGoneAndItsPostCarriesItsOwnCopy) {
  auto owner = MakeOwner(L"res:page.htm");
  View().FinishLoad(0);
  // The message is already queued and carries a pointer to parameters, which PageWindow reads on
  // delivery. They must therefore not belong to the owner.
  owner.reset();  // before the page-loaded message is delivered
  ASSERT_EQ(PagesLoaded(), 1u);
  EXPECT_EQ(page.loaded[0].id, "web");
  View().FinishLoad(0);
  EXPECT_EQ(View().Message("qvCommand", {"go"}), std::nullopt);
  EXPECT_EQ(PagesLoaded(), 1u);
  EXPECT_FALSE(app.WindowTimers().NextDue().has_value());
}

TEST_F(OwnerFlow, PageLoadedForAWindowThatIsGoneIsDropped) {
  const auto owner = MakeOwner(L"res:page.htm");
  {
    PageWindow gone;
    BrowserWindowParams params = MakeParams(L"res:page.htm", gone.handle);
    RecordingOwner other(app, params);
    other.CreateWindow();
    // Posts to `gone`, whose handle is unregistered at the end of the block while the message
    // still waits; it is first due for delivery in PagesLoaded below.
    View().FinishLoad(0);
  }
  EXPECT_EQ(PagesLoaded(), 0u);
}

struct FirstPageCase {
  const wchar_t* url;
  const char* content;
  std::vector<std::string> loads;
};

TEST_F(OwnerFlow, RefusedOrMissingFirstPageShowsTheOfflinePage) {
  const FirstPageCase cases[] = {
      {L"", "<b>inline</b>", {"in-place://content.htm", "res:offline.htm"}},
      {L"HTTP://www.veilpath.com/", "", {"HTTP://www.veilpath.com/", "res:offline.htm"}},
      {L"", "", {"res:offline.htm"}},
  };
  for (const auto& c : cases) {
    const auto owner = MakeOwner(c.url, c.content);
    FakeBrowserView& view = View();
    // The engine asks about the first navigation before anything shows.
    view.Navigate(view.url);
    EXPECT_EQ(view.loads, c.loads);
  }
}

TEST_F(OwnerFlow, InlineContentIsServedOnlyForSchemeKindThree) {
  const auto owner = MakeOwner(L"", "<b>inline</b>");
  ResourceData data;
  // The same address is refused for another scheme kind: the kind passed in decides, not the text
  // of the address.
  EXPECT_FALSE(owner->ServeInlineHtml(L"in-place://content.htm", L"content.htm", UrlSchemeKind::Other, data));
  EXPECT_TRUE(owner->ServeInlineHtml(L"in-place://content.htm", L"content.htm", static_cast<UrlSchemeKind>(3), data));
  EXPECT_EQ(data.Bytes(), "<b>inline</b>");
}

TEST_F(OwnerFlow, WebmIsTheExactExtensionOnly) {
  const auto owner = MakeOwner(L"res:page.htm");
  EXPECT_TRUE(owner->IsWebmUrl(L"https://www.veilpath.com/intro.webm"));
  EXPECT_FALSE(owner->IsWebmUrl(L"https://www.veilpath.com/intro.WEBM"));
  // The path ends in .webm, but a query after it already makes the address no match.
  EXPECT_FALSE(owner->IsWebmUrl(L"https://www.veilpath.com/intro.webm?x=1"));
}

TEST_F(OwnerFlow, DestroyingTheHostWidgetTellsTheWindow) {
  const auto owner = MakeOwner(L"res:page.htm");
  // Runs the callback that CreateWindow installs by default, which counts in `host_destroyed`.
  Host().Destroy();
  EXPECT_EQ(owner->host_destroyed, 1);
}

}  // namespace
