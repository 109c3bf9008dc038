// What lives as long as a browser window: its pop-ups, and its pages when
// the engine cannot run them.
#include "client/browser/chrome/cef_window.h"
#include "tests/client/browser/chrome/one_window_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace Veilpath::testing;
using platform::browser::LoadErrorKind;
using platform::browser::NavigationDecision;
using platform::browser::NavigationFrame;

class WindowLifetime : public OneBrowserWindow {};

TEST_F(WindowLifetime, PopUpsAndTheirsCloseWithTheWindowsBrowserAndNeverBecomeIt) {
  const auto popup = app.Fake().OpenPopup(*view);
  const auto popups_popup = app.Fake().OpenPopup(*popup);
  ASSERT_EQ(owner->Client()->PopupCount(), 2u);
  view->CompleteClose();
  EXPECT_EQ(popup->close_requests, 1);
  EXPECT_EQ(popups_popup->close_requests, 1);
  EXPECT_EQ(owner->Client()->Browser(), nullptr);
  // Until they are gone, their pages go nowhere and open nothing.
  const platform::browser::NavigationRequest click_outside{"https://evil.example/a.html", false, NavigationFrame::kMain,
                                                           true};
  EXPECT_EQ(popup->Decide(click_outside), NavigationDecision::kCancel);
  EXPECT_TRUE(popup->Navigate("https://www.veilpath.com/next.htm")) << "cancelled";
  EXPECT_TRUE(app.opened.empty());
  // A pop-up made meanwhile is closed at once; none takes the browser's place.
  const auto late = app.Fake().OpenPopup(*popups_popup);
  EXPECT_EQ(late->close_requests, 1);
  EXPECT_EQ(owner->Client()->Browser(), nullptr);
  popup->CompleteClose();
  popups_popup->CompleteClose();
  EXPECT_EQ(owner->Client()->PopupCount(), 0u);
}

TEST_F(WindowLifetime, AnEndedWebProcessShowsTheOfflinePageAndThenClosesTheWindowOnce) {
  const auto popup = app.Fake().OpenPopup(*view);
  popup->EndWebProcess();
  EXPECT_EQ(popup->close_requests, 1);
  EXPECT_EQ(view->loads, std::vector<std::string>{"res:page.htm"});

  view->EndWebProcess();
  EXPECT_EQ(view->loads, (std::vector<std::string>{"res:page.htm", "res:offline.htm"}));
  EXPECT_TRUE(owner->cannot_show.empty());
  // The offline page's own process ends: the window can show nothing.
  view->EndWebProcess();
  view->EndWebProcess();
  EXPECT_EQ(view->loads.size(), 2u);
  EXPECT_EQ(owner->cannot_show, std::vector<std::string>{"its web process ended while it showed the offline page"});
}

TEST_F(WindowLifetime, AnOfflinePageThatDoesNotLoadClosesTheWindow) {
  view->url = "https://www.veilpath.com/tour.htm";
  view->FailLoad();
  ASSERT_EQ(view->loads.back(), "res:offline.htm");
  view->FailLoad();
  EXPECT_EQ(view->loads.size(), 2u);
  EXPECT_EQ(owner->cannot_show, std::vector<std::string>{"its offline page did not load (failed)"});
  // A cancelled load of it is no failure.
  view->FailLoad(LoadErrorKind::kCancelled);
  EXPECT_EQ(owner->cannot_show.size(), 1u);
}

}  // namespace
