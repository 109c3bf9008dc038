// What lives as long as a browser window: its pop-ups.
#include "client/browser/chrome/cef_window.h"
#include "tests/client/browser/chrome/one_window_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace Veilpath::testing;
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

}  // namespace
