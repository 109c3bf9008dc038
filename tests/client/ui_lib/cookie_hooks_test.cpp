/*
 * Checks how cookies pass between a page loader, which works with host, path and narrow strings,
 * and a store keyed by one wide string. It begins with the list of paths that match a request,
 * goes on to the hook pair that the test application hands out, and ends with frames loaded from
 * loopback servers. The store's Init has to run before the hooks are asked for, as they are null
 * until then. In the server tests the recorded requests, in order of arrival, show which cookies
 * were sent.
 */
#include "client/ui_lib/cookie_hooks_adapter.h"
#include "client/ui_lib/htm_layout_cookie_manager.h"
#include "platform/os/virtual_clock.h"
#include "tests/client/ui_lib/ui_lib_fixture.h"
#include "tests/fixtures/loopback_server.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/fixtures/test_pki.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <chrono>
#include <limits>
#include <thread>

namespace {

using kzr::ui_lib::HtmLayoutCookieManager;
using namespace Veilpath::testing;

constexpr wchar_t kHookCookieFile[] = L"HTMLayout.xml";

// A path ending in a slash yields itself and the same path without the slash, so "/a/b/" gives
// both "/a/b/" and "/a/b". The request is cut at '?' first, or the slashes in "?q=/x/y" would add
// paths of their own. An empty request counts as "/".
TEST(CookieHooks, PathsThatPathMatchARequestComeLongestFirst) {
  const struct {
    const char* request;
    std::vector<std::string> paths;
  } cases[] = {
      {"/a/b/c", {"/a/b/c", "/a/b/", "/a/b", "/a/", "/a", "/"}},
      {"/a/b/?q=/x/y#f", {"/a/b/", "/a/b", "/a/", "/a", "/"}},
      {"/", {"/"}},
      {"", {"/"}},
      {"/a//b", {"/a//b", "/a//", "/a/", "/a", "/"}},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchingCookiePaths(c.request), c.paths) << c.request;
}

TEST(CookieHooks, LoaderHooksKeepCookiesByHostAndPathAndJoinTheMatchingOnes) {
  // The clock stands at second 1000, so an expiry of 2000 is still to come and one of 999 has
  // passed.
  platform::os::VirtualClock clock(platform::os::VirtualClock::Mode::kManual,
                                   std::chrono::system_clock::time_point(std::chrono::seconds(1000)));
  TempFolder folder;
  HtmLayoutCookieManager store(HtmLayoutCookieManager::Options{&clock, [&folder] { return folder.path(); }});
  TestApp app(clock);
  EXPECT_TRUE(app.LoaderCookieHooks().build == nullptr);  // no store yet
  ASSERT_TRUE(store.Init(&app, kHookCookieFile));
  const platform::htmlkit::CookieHooks hooks = app.LoaderCookieHooks();
  ASSERT_TRUE(hooks.build && hooks.store);

  hooks.store({"root", "1", "a.example", "/", 2000});
  hooks.store({"dir", "2", "a.example", "/dir", 2000});
  hooks.store({"deep", "3", "a.example", "/dir/sub/", 2000});
  // It shares the path of "dir" but ran out one second ago, so no expected header below names it.
  hooks.store({"old", "4", "a.example", "/dir", 999});
  hooks.store({"other", "5", "b.example", "/", 2000});
  // The line break would start a header line of its own. The cookie sits at the root path of
  // a.example, so had it been kept it would show in every header of that host.
  hooks.store({"bad", "6\r\nX: y", "a.example", "/", 2000});
  // The store's key is the host directly followed by the path.
  EXPECT_EQ(store.Cookies().count(L"a.example/dir"), 1u);

  // The first row matches "/dir/sub/", "/dir" and "/" in that order, hence deep, dir, root.
  // "/directory" merely begins with "/dir" and is not below it, so it gets the root cookie alone.
  // Hosts match whole and without regard to case.
  const struct {
    const char* host;
    const char* path;
    const char* header;
  } cases[] = {
      {"a.example", "/dir/sub/page?x=1", "deep=3; dir=2; root=1"},
      {"a.example", "/dir", "dir=2; root=1"},
      {"a.example", "/directory", "root=1"},
      {"A.EXAMPLE", "/", "root=1"},
      {"b.example", "/dir", "other=5"},
      {"c.example", "/", ""},
      {"a.example.evil", "/", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(hooks.build(c.host, c.path, true), c.header) << c.host << c.path;
}

// Runs the main loop until `done` or about five seconds.
template <class Done>
bool PumpUntil(Done done) {
  // Each round drains the main context without blocking, then sleeps 10 ms, so 500 rounds make
  // about five seconds.
  for (int round = 0; round < 500 && !done(); ++round) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Asked once more, so that a condition met during the last round still counts.
  return done();
}

TEST(CookieHooks, CookieOfAPageComesBackFromTheNextRunsStore) {
  LoopbackServer server;
  server.Script("/banner/set.htm",
                ScriptedAnswer{.body = "<p id=got>set</p>", .headers = {{"Set-Cookie", "visit=42; Path=/banner"}}});
  server.Script("/banner/next.htm", ScriptedAnswer{.body = "<p id=got>next</p>"});
  const std::string base = "http://localhost:" + std::to_string(server.Port());
  TempFolder folder;
  platform::os::RealClock& clock = platform::os::RealClock::Instance();
  // The document is looked up on every poll because it is null until the frame has loaded. Both
  // scripted bodies carry the "got" element, so finding it means the server's answer has arrived.
  const auto frame_loads = [](TestHost& host) {
    return PumpUntil([&host] {
      const platform::htmlkit::Document* document = host.ById("f").FrameDocument();
      return document != nullptr && document->Root().SelectFirst("#got");
    });
  };

  {  // First run: the page sets the cookie, the store is saved at exit.
    // The block destroys this store and its application before the next run begins, which leaves
    // the file in the folder as the one way for the cookie to get across.
    HtmLayoutCookieManager store(HtmLayoutCookieManager::Options{&clock, [&folder] { return folder.path(); }});
    TestApp app(clock);
    ASSERT_TRUE(store.Init(&app, kHookCookieFile));
    TestHost host;
    host.Load("<frame id=f src='" + base + "/banner/set.htm'></frame>");
    ASSERT_TRUE(frame_loads(host));
    ASSERT_TRUE(store.Save());
  }
  {  // Next run: loaded at start, sent to the same host's matching path only.
    HtmLayoutCookieManager store(HtmLayoutCookieManager::Options{&clock, [&folder] { return folder.path(); }});
    TestApp app(clock);
    ASSERT_TRUE(store.Init(&app, kHookCookieFile));
    ASSERT_TRUE(store.Load());
    TestHost host;
    host.Load("<frame id=f src='" + base + "/banner/next.htm'></frame>");
    ASSERT_TRUE(frame_loads(host));
    // The same server and port under another host name: the cookie belongs to "localhost" as a
    // name, not to the address behind it.
    TestHost other_host;
    other_host.Load("<frame id=f src='http://127.0.0.1:" + std::to_string(server.Port()) +
                    "/banner/next.htm'></frame>");
    ASSERT_TRUE(frame_loads(other_host));
  }
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].Header("Cookie"), std::nullopt);
  EXPECT_EQ(requests[1].Header("Cookie"), "visit=42");
  EXPECT_EQ(requests[2].Header("Cookie"), std::nullopt);
}

// A page over https sets a Secure cookie and plain ones; a page of the same
// host over plain http gets the plain ones only, and a Secure cookie that a
// plain http answer sets is refused. Values come back byte for byte, or not
// at all when they are not text the store can keep.
TEST(CookieHooks, SecureCookiesGoOverHttpsOnlyAndValuesComeBackAsSent) {
  TestPki pki;
  LoopbackServer secure_server(pki.Valid());
  LoopbackServer plain_server;
  // Valid UTF-8 with two accented letters, which must survive the way through the wide store. The
  // "raw" value below is not valid UTF-8, and neither expected header has it.
  const std::string utf8_value = "\xc3\xa9t\xc3\xa9";
  secure_server.Script("/set", ScriptedAnswer{.body = "<p id=got>set</p>",
                                              .headers = {{"Set-Cookie", "sec=only-https; Secure"},
                                                          {"Set-Cookie", "plain=1"},
                                                          {"Set-Cookie", "text=" + utf8_value},
                                                          {"Set-Cookie", "raw=\xff\xfe"}}});
  plain_server.Script("/set",
                      ScriptedAnswer{.body = "<p id=got>set</p>", .headers = {{"Set-Cookie", "forged=1; Secure"}}});
  for (LoopbackServer* server : {&secure_server, &plain_server}) {
    server->Script("/next", ScriptedAnswer{.body = "<p id=got>next</p>"});
  }
  const std::string https = "https://localhost:" + std::to_string(secure_server.Port());
  const std::string http = "http://localhost:" + std::to_string(plain_server.Port());
  TempFolder folder;
  platform::os::RealClock& clock = platform::os::RealClock::Instance();
  HtmLayoutCookieManager store(HtmLayoutCookieManager::Options{&clock, [&folder] { return folder.path(); }});
  TestApp app(clock, pki.CaFile());
  ASSERT_TRUE(store.Init(&app, kHookCookieFile));
  // Both "/set" pages load before both "/next" pages, so on each server request 0 is the one that
  // sets cookies and request 1 the one that shows what came back.
  for (const std::string& url : {https + "/set", http + "/set", http + "/next", https + "/next"}) {
    TestHost host;
    host.Load("<frame id=f src='" + url + "'></frame>");
    ASSERT_TRUE(PumpUntil([&host] {
      const platform::htmlkit::Document* document = host.ById("f").FrameDocument();
      return document != nullptr && document->Root().SelectFirst("#got");
    })) << url;
  }
  const auto plain = plain_server.Requests();
  const auto secure = secure_server.Requests();
  ASSERT_EQ(plain.size(), 2u);
  ASSERT_EQ(secure.size(), 2u);
  // The cookies were set by the other server on another port, so the port plays no part in
  // matching.
  EXPECT_EQ(plain[1].Header("Cookie"), "plain=1; text=" + utf8_value);
  // By name "sec" would sort before "text". It comes last because it is kept under a key of its
  // own, after the plain ones.
  EXPECT_EQ(secure[1].Header("Cookie"), "plain=1; text=" + utf8_value + "; sec=only-https");
  EXPECT_EQ(store.Cookies().count(L"https://localhost/"), 1u) << "the Secure cookie's own key";

  // Set again without Secure, it is the same cookie, plain now.
  app.LoaderCookieHooks().store({"sec", "again", "localhost", "/", std::numeric_limits<std::int64_t>::max()});
  // Now "sec" stands between "plain" and "text", which shows that it moved to the plain key, where
  // names are in order. The old value must be gone, or it would be sent twice.
  EXPECT_EQ(app.LoaderCookieHooks().build("localhost", "/", true), "plain=1; sec=again; text=" + utf8_value);
}

}  // namespace
