/*
 * Checks, without any network, the functions that turn the parts of a request into text or reject
 * them: scheme, host and port become an origin, path and verb are only judged, and the
 * environment's proxy exceptions become a host list. The refusals keep one part from spilling into
 * another, as a space or line break would in a request line.
 */
#include "platform/http/request_text.h"

#include <gtest/gtest.h>

namespace platform::http::detail {
namespace {

TEST(RequestText, OriginAcceptsNamesAndAddressLiterals) {
  EXPECT_EQ(Origin(true, "backend.example", 443), "https://backend.example:443");
  EXPECT_EQ(Origin(false, "127.0.0.1", 80), "http://127.0.0.1:80");
  // A bare IPv6 literal gains brackets, which keep its colons apart from the port's; one already
  // bracketed is not wrapped twice.
  EXPECT_EQ(Origin(true, "::1", 8443), "https://[::1]:8443");
  EXPECT_EQ(Origin(true, "[fe80::1]", 443), "https://[fe80::1]:443");
}

TEST(RequestText, OriginRefusesHostsThatWouldChangeTheAddress) {
  for (const char* host :
       {"", "evil@127.0.0.1", "127.0.0.1/other", "host?x", "host#x", "host name", "host\r\nX: y", "[::1", "a:b@c"}) {
    EXPECT_FALSE(Origin(true, host, 443).has_value()) << host;
  }
  EXPECT_FALSE(Origin(true, "localhost", 0).has_value());
}

TEST(RequestText, PathMustBeAbsoluteAndPrintable) {
  EXPECT_TRUE(IsValidPath("/W/getVeilpath"));
  EXPECT_TRUE(IsValidPath("/v1/resolve/gw.example?x=1"));
  for (const char* path : {"", "W/getVeilpath", "/a b", "/a\r\nHost: x", "/a#frag"}) {
    EXPECT_FALSE(IsValidPath(path)) << path;
  }
}

TEST(RequestText, VerbIsAnUpperCaseToken) {
  EXPECT_TRUE(IsValidVerb("POST"));
  EXPECT_FALSE(IsValidVerb(""));
  EXPECT_FALSE(IsValidVerb("GET /x HTTP/1.1\r\n"));
}

TEST(RequestText, LoopbackHostsAlwaysBypassTheProxy) {
  const struct {
    const char* environment;
    const char* expected;
  } cases[] = {
      {"", "localhost,127.0.0.0/8,::1"},
      {"  ", "localhost,127.0.0.0/8,::1"},
      {"corp.example,10.0.0.0/8", "corp.example,10.0.0.0/8,localhost,127.0.0.0/8,::1"},
      {" * ", "*"},
  };
  // Loopback hosts are appended after the caller's own entries, and a blank list yields them
  // alone. A lone "*" already exempts every host, so it is only trimmed.
  for (const auto& c : cases) EXPECT_EQ(NoProxyHosts(c.environment), c.expected) << c.environment;
}

}  // namespace
}  // namespace platform::http::detail
