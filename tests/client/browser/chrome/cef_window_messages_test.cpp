/*
 * Sends page messages, load failures and permission questions from the fake view and checks what
 * CefWindow passes on to its owner. The fixture supplies `app`, `view`, `owner` and `page`; a test
 * sets `view->url` or names a sending page, acts, then reads `owner->calls`, `view->loads` or the
 * engine's log. These records grow over a test, so loops over cases clear them before each row.
 * Who sent a message, and what a pop-up of the same client shows, both decide whether the owner
 * hears of it.
 */
#include "client/browser/chrome/cef_window.h"
#include "tests/client/browser/chrome/one_window_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace Veilpath::testing;
using platform::browser::BridgeList;
using platform::browser::BridgeValue;
using platform::browser::LoadErrorKind;
using platform::browser::PermissionKind;

class PageMessages : public OneBrowserWindow {};

TEST_F(PageMessages, AsyncCallOfThreeItemsIsAnsweredUnderItsKeyOnlyWhenTheOwnerTakesIt) {
  // The three items are function name, argument list and reply key. The key "7123" comes back as
  // the reply's name, so the page can match the answer to its call.
  const auto reply = view->Message("asyncCall", {"first", BridgeList{1, "a"}, "7123"});
  ASSERT_EQ(owner->calls.size(), 1u);
  EXPECT_EQ(owner->calls[0].name, "first");
  EXPECT_EQ(owner->calls[0].args, (BridgeList{1, "a"}));
  EXPECT_TRUE(owner->calls[0].wants_reply);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->name, "7123");
  EXPECT_EQ(reply->args, owner->reply_with);

  // Arguments that were not an array arrive as null: an empty list.
  EXPECT_TRUE(view->Message("asyncCall", {"first", BridgeValue(), "7123"}).has_value());
  EXPECT_EQ(owner->calls[1].args, BridgeList{});

  // RecordingOwner still records the call but returns false, and a call the owner does not take
  // sends no reply, not even an empty one.
  owner->answer = false;
  EXPECT_EQ(view->Message("asyncCall", {"first", BridgeList{}, "7123"}), std::nullopt);
}

TEST_F(PageMessages, AsyncCallOfAnotherLengthIsAPlainCallWithoutReply) {
  // Two and four items lie on either side of the special length three. Here "asyncCall" itself is
  // the function name and the whole list is passed through unchanged.
  for (const BridgeList& args : {BridgeList{"first", BridgeList{}}, BridgeList{"first", BridgeList{}, "k", 4}}) {
    owner->calls.clear();
    EXPECT_EQ(view->Message("asyncCall", args), std::nullopt);
    ASSERT_EQ(owner->calls.size(), 1u);
    EXPECT_EQ(owner->calls[0].name, "asyncCall");
    EXPECT_EQ(owner->calls[0].args, args);
    EXPECT_FALSE(owner->calls[0].wants_reply);
  }
}

TEST_F(PageMessages, CloseAndRegionsStayWithTheClientAndOtherNamesGoToTheOwner) {
  view->Message("close", {});
  EXPECT_EQ(view->close_requests, 1);
  // One item, the list of regions: a lone list in braces would be copied, not nested.
  view->Message("set_non_client_area",
                {BridgeValue(BridgeList{BridgeList{"caption", 1, 2, 3, 4}, BridgeList{"close", 5, 6, 7, 8},
                                        BridgeList{"minimize", 1, 2, 3}, "not a list"})});
  const CefWindow& client = *owner->Client();
  // A region needs a name and four numbers. The caption is kept apart from the named regions,
  // "minimize" has three numbers and the last item is no list, so only "close" is left to count.
  EXPECT_EQ(client.Caption(), (CefWindow::Region{1, 2, 3, 4}));
  EXPECT_EQ(client.Regions().size(), 1u);
  EXPECT_EQ(client.Regions().at("close"), (CefWindow::Region{5, 6, 7, 8}));
  EXPECT_TRUE(owner->calls.empty());

  view->Message("qvCommand", {"app:go"});
  ASSERT_EQ(owner->calls.size(), 1u);
  EXPECT_EQ(owner->calls[0].name, "qvCommand");
  EXPECT_FALSE(owner->calls[0].wants_reply);
}

struct TrustCase {
  const char* url;
  bool trusted;
};

TEST_F(PageMessages, OnlyProgramPagesAndFriendlyHttpsPagesReachTheOwner) {
  const TrustCase cases[] = {
      {"res:page.htm", true},
      {"https://www.veilpath.com/p.htm", true},
      {"https://evil.example/p.htm", false},
      {"http://www.veilpath.com/p.htm", false},
      {"about:blank", false},
      {"data:text/html,x", false},
  };
  // Each row ends in one of two ways: one call and an empty log, or no call and one refusal line.
  for (const auto& c : cases) {
    owner->calls.clear();
    app.Fake().log.clear();
    view->url = c.url;
    view->Message("qvCommand", {"app:go"});
    EXPECT_EQ(owner->calls.size(), c.trusted ? 1u : 0u) << c.url;
    EXPECT_EQ(app.Fake().log.size(), c.trusted ? 0u : 1u) << c.url;
  }
  view->url = "https://evil.example/p.htm?session=secret";
  view->Message("qvCommand", {});
  // The log line names scheme and host only; the path and the query with its session value must
  // stay out of it.
  EXPECT_EQ(app.Fake().log.back(), "page message refused: https://evil.example: \"qvCommand\"");
}

TEST_F(PageMessages, TheSendingPageDecidesNotThePageTheViewIsAt) {
  // A message of a page the view no longer (or not yet) shows names that page.
  view->url = "https://www.veilpath.com/p.htm";
  // The third argument is the address of the sending page. Judged by `view->url` alone, which is
  // friendly here, this message would pass.
  view->Message("qvCommand", {"app:go"}, "https://evil.example/p.htm");
  EXPECT_TRUE(owner->calls.empty());
  EXPECT_EQ(app.Fake().log.back(), "page message refused: https://evil.example: \"qvCommand\"");
  view->Message("qvCommand", {"app:go"}, "https://www.veilpath.com/other.htm");
  EXPECT_EQ(owner->calls.size(), 1u);
  // A trusted pop-up's page calls; the same pop-up's message of a hostile page does not.
  const auto popup = app.Fake().OpenPopup(*view);
  popup->url = "https://www.veilpath.com/pop.htm";
  popup->Message("qvCommand", {"app:go"});
  EXPECT_EQ(owner->calls.size(), 2u);
  popup->Message("qvCommand", {"app:go"}, "https://evil.example/pop.htm");
  EXPECT_EQ(owner->calls.size(), 2u);
}

TEST_F(PageMessages, AnUntrustedPopupKeepsEveryPageOfTheClientFromTheOwnerOnceItShowsIt) {
  const auto popup = app.Fake().OpenPopup(*view);
  EXPECT_EQ(owner->Client()->PopupCount(), 1u);
  // While its first page loads, and after that load failed, it shows none.
  popup->LoadUrl("https://evil.example/p.htm");
  view->Message("qvCommand", {"app:go"});
  popup->FailLoad();
  view->Message("qvCommand", {"app:go"});
  // Both messages above count: an address that was merely requested, or whose load failed, does
  // not yet block the client.
  EXPECT_EQ(owner->calls.size(), 2u);
  owner->calls.clear();
  popup->has_content = true;  // the engine committed its page
  view->Message("qvCommand", {"app:go"});
  // Once the hostile page shows, the main page and the pop-up are both cut off, as they share one
  // client.
  popup->Message("qvCommand", {"app:go"});
  EXPECT_TRUE(owner->calls.empty());
  // A pop-up's load is not the owner's page.
  popup->FinishLoad(200);
  // Page-loaded messages are posted, so the queue must run before counting, or a wrongly sent one
  // would go unseen.
  platform::ui::RunPendingMessages();
  EXPECT_EQ(page.loaded.size(), 1u);
  // Closing takes the pop-up out of the count and so lifts the block; the main page's next message
  // arrives again.
  popup->CompleteClose();
  EXPECT_EQ(owner->Client()->PopupCount(), 0u);
  view->Message("qvCommand", {"app:go"});
  EXPECT_EQ(owner->calls.size(), 1u);
}

struct LoadErrorCase {
  const char* url;
  LoadErrorKind kind;
  bool offline_shown;
};

TEST_F(PageMessages, OnlyARealFailureOfTheMainPageShowsTheOfflinePage) {
  const LoadErrorCase cases[] = {
      {"res:missing.htm", LoadErrorKind::kFailed, true},
      {"https://www.veilpath.com/x.htm", LoadErrorKind::kFailed, true},
      {"res:missing.htm", LoadErrorKind::kCancelled, false},
      {"https://www.veilpath.com/intro.webm", LoadErrorKind::kFailed, false},
      {"https://www.veilpath.com/intro.WEBM", LoadErrorKind::kFailed, true},
      {"res:offline.htm", LoadErrorKind::kFailed, false},  // its own failure loads it not again
  };
  for (const auto& c : cases) {
    view->loads.clear();
    // The failure is judged by the address the view is at. A cancelled load, a .webm address and
    // the offline page itself are left alone; the extension compares with its case, so intro.WEBM
    // counts as a page.
    view->url = c.url;
    view->FailLoad(c.kind);
    EXPECT_EQ(view->loads, c.offline_shown ? std::vector<std::string>{"res:offline.htm"} : std::vector<std::string>{})
        << c.url;
  }
}

TEST_F(PageMessages, PopupFailureLeavesTheMainPage) {
  const auto popup = app.Fake().OpenPopup(*view);
  popup->url = "https://www.veilpath.com/x.htm";
  popup->FailLoad();
  EXPECT_TRUE(popup->loads.empty());
  // The one entry is the first load of the main page; a fallback caused by the pop-up would add
  // "res:offline.htm" here.
  EXPECT_EQ(view->loads, std::vector<std::string>{"res:page.htm"});
}

TEST_F(PageMessages, GeolocationOnlyForFriendlyHttpsPagesAndNothingElse) {
  const std::pair<const char*, bool> cases[] = {
      {"https://www.veilpath.com/map.htm", true},
      {"https://evil.example/map.htm", false},
      {"res:page.htm", false},
  };
  // Stricter than for messages: res:page.htm may call the owner but gets no geolocation.
  for (const auto& [url, granted] : cases) {
    view->url = url;
    EXPECT_EQ(view->AskPermission(PermissionKind::kGeolocation), granted) << url;
    EXPECT_FALSE(view->AskPermission(PermissionKind::kOther)) << url;
  }
}

TEST(CefWindowQuota, GrantsUpToTwentyMebibytes) {
  // 20 * 1024 * 1024 = 20971520 bytes; the limit itself is still granted, one byte more is not.
  EXPECT_TRUE(CefWindow::OnQuotaRequest(20971520));
  EXPECT_FALSE(CefWindow::OnQuotaRequest(20971521));
}

}  // namespace
