/*
 * Checks two parsers on fixed strings, without a server: one splits http and https URLs, the other
 * turns Set-Cookie lines into cookies. Refused input gives an empty result. The current time is
 * passed in, so expirations can be compared exactly, and the origin passed with a line supplies
 * the cookie's host and its default path.
 */
#include "platform/htmlkit/load/cookies.h"
#include "platform/htmlkit/load/url_parts.h"

#include <gtest/gtest.h>

namespace platform::htmlkit {
namespace {

TEST(LoadUrl, TakesHttpUrlsApartAndRefusesEverythingElse) {
  // The host is lowercased, the query stays part of the path and the fragment is dropped.
  const auto banner = ParseHttpUrl("https://Ads.Example:8443/banner?x=1#top");
  ASSERT_TRUE(banner);
  EXPECT_TRUE(banner->secure);
  EXPECT_EQ(banner->host, "ads.example");
  EXPECT_EQ(banner->port, 8443);
  EXPECT_EQ(banner->path, "/banner?x=1");
  EXPECT_EQ(ParseHttpUrl("http://[::1]/")->host, "::1");
  // A query straight after the host still gets a leading slash, so the path can go into a request
  // as it is.
  EXPECT_EQ(ParseHttpUrl("http://h?q")->path, "/?q");
  EXPECT_EQ(ParseHttpUrl("http://h")->port, 80);
  for (const char* refused :
       {"file:///etc/passwd", "res:page", "ftp://h/x", "https://user:pass@h/", "http://", "http://h:0/",
        "http://h:99999/", "http://h:8x/", "https:/h/x", "javascript:x", "data:text/html,<p>"}) {
    EXPECT_FALSE(ParseHttpUrl(refused)) << refused;
  }
}

TEST(LoadCookies, ReadsSetCookieForTheHostThatSentIt) {
  constexpr std::int64_t kNow = 1'700'000'000;
  const auto plain = ParseSetCookie(" sid=abc; Path=/api; HttpOnly", {"Host.Example", "/api/x"}, kNow);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->name, "sid");
  EXPECT_EQ(plain->value, "abc");
  EXPECT_EQ(plain->host, "host.example");
  EXPECT_EQ(plain->path, "/api");
  // With neither Max-Age nor Expires the cookie gets a fixed lifetime counted from now.
  EXPECT_EQ(plain->expiration, kNow + kSessionCookieSeconds);
  // Domain never widens the cookie; Max-Age wins over Expires.
  const auto aged = ParseSetCookie("a=1; Domain=.example; Expires=Wed, 21 Oct 2015 07:28:00 GMT; Max-Age=60",
                                   {"x.example", "/dir/page"}, kNow);
  EXPECT_EQ(aged->host, "x.example");
  EXPECT_EQ(aged->path, "/dir");
  EXPECT_EQ(aged->expiration, kNow + 60);
  // A date already past is not a refusal: the cookie is returned with its old time, as is the one
  // with Max-Age=0 below.
  EXPECT_EQ(ParseSetCookie("a=1; Expires=Wed, 21 Oct 2015 07:28:00 GMT", {"h", "/"}, kNow)->expiration, 1445412480);
  EXPECT_LT(ParseSetCookie("gone=; Max-Age=0", {"h", "/"}, kNow)->expiration, kNow);
  // A Max-Age past the 64-bit range is not read as a day, nor as for ever.
  EXPECT_EQ(ParseSetCookie("a=1; Max-Age=9223372036854775807", {"h", "/"}, kNow)->expiration, INT64_MAX);
  // The largest 64-bit value above still parses and its sum with the current time is capped, but
  // twenty digits do not fit at all and the whole line is refused.
  EXPECT_FALSE(ParseSetCookie("a=1; Max-Age=99999999999999999999", {"h", "/"}, kNow));
  EXPECT_FALSE(ParseSetCookie("a=1; Max-Age=-99999999999999999999", {"h", "/"}, kNow));
  // A line needs an equals sign and a name before it. An empty value is accepted, as "gone="
  // shows.
  EXPECT_FALSE(ParseSetCookie("novalue", {"h", "/"}, kNow));
  EXPECT_FALSE(ParseSetCookie("=x", {"h", "/"}, kNow));

  const auto cookies =
      CookiesOfAnswer({"HTTP/1.1 200 OK", "set-cookie: a=1", "Content-Length: 0", "Set-Cookie: b=2"}, {"h", "/"}, kNow);
  // Header names match in either case, other lines are skipped, and the cookies keep the order of
  // the answer.
  ASSERT_EQ(cookies.size(), 2u);
  EXPECT_EQ(cookies[1].name, "b");
}

// A Secure cookie is one an https answer set; its bytes are kept as they came.
TEST(LoadCookies, SecureComesOnlyFromHttpsAndTheValueIsKeptAsSent) {
  constexpr std::int64_t kNow = 1'700'000'000;
  // The third field tells whether the answer came over https.
  const CookieOrigin https{"h", "/", true};
  const CookieOrigin http{"h", "/", false};
  const auto secure = ParseSetCookie("sec=only-https; Secure", https, kNow);
  ASSERT_TRUE(secure);
  EXPECT_TRUE(secure->secure);
  EXPECT_TRUE(ParseSetCookie("sec=x; secure; Path=/", https, kNow)->secure);
  EXPECT_FALSE(ParseSetCookie("sec=only-https; Secure", http, kNow)) << "anyone on the way could have set it";
  EXPECT_FALSE(ParseSetCookie("plain=1", http, kNow)->secure);
  // These bytes are not valid UTF-8, so a text conversion on the way would change or reject them.
  const std::string bytes = "v=\xff\xfe\xc3";
  EXPECT_EQ(ParseSetCookie(bytes, http, kNow)->value, "\xff\xfe\xc3");
}

}  // namespace
}  // namespace platform::htmlkit
