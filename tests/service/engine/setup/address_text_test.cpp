/*
 * Checks how addresses are turned into text and compared. Two routes to text are held against
 * fixed spellings, the usual one and the fallback form, and comparison is shown to work on the
 * parsed address.
 */
#include "service/engine/setup/address_text.h"

#include "platform/net/ip_address.h"

#include <gtest/gtest.h>

namespace Veilpath::testing {
namespace {

TEST(AddressText, FollowsTheLibraryAndTheFallbackForm) {
  // The parse result is dereferenced unchecked, so pass only text that parses.
  const auto v6 = [](std::string_view text) { return *platform::net::ParseIpAddress(text); };
  EXPECT_EQ(AddressToText(ip::address::V4(192, 0, 2, 7)), "192.0.2.7");
  EXPECT_EQ(AddressToText(v6("2001:db8:0:0:1:0:0:1")), "2001:db8::1:0:0:1");
  EXPECT_EQ(AddressToText(ip::address{}), "");

  // Of two equally long runs of zero groups the first is shortened: 2001:db8:0:0:1:0:0:1 becomes
  // 2001:db8::1:0:0:1.
  const struct {
    const char* address;
    const char* fallback;
  } cases[] = {
      {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},
      {"2001:db8:0:1:1:1:1:1", "2001:db8::1:1:1:1:1"},  // a run of one group too
      {"::", "::"},
      {"::1", "::1"},
      {"fe80::8", "fe80::8"},
      {"2001:db8:aa:bb:cc:dd:ee:ff", "2001:db8:aa:bb:cc:dd:ee:ff"},
      {"::ffff:192.0.2.1", "::ffff:192.0.2.1"},
      {"10.0.0.1", "10.0.0.1"},
  };
  for (const auto& c : cases) EXPECT_EQ(AddressToTextFallback(v6(c.address)), c.fallback) << c.address;
}

TEST(AddressText, ComparesAddressesNotTheirTexts) {
  // Both spellings parse to one address, although a comparison of the texts would call them
  // different.
  EXPECT_TRUE(SameAddress(platform::net::ParseIpAddress("2001:db8::1"),
                          *platform::net::ParseIpAddress("2001:0db8:0:0:0:0:0:1")));
  EXPECT_FALSE(SameAddress(platform::net::ParseIpAddress("10.8.0.1"), *platform::net::ParseIpAddress("10.8.0.2")));
  // The whole text must be an address: a valid start followed by more text fails, and a host name
  // is not looked up.
  EXPECT_FALSE(platform::net::ParseIpAddress("10.8.0.1 name=x"));
  EXPECT_FALSE(platform::net::ParseIpAddress("dns.example"));
}

}  // namespace
}  // namespace Veilpath::testing
