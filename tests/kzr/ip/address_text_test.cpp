/*
 * Parses address literals and formats them back, checking that trailing text is refused and that
 * equivalent IPv6 spellings end in one canonical form.
 */
#include "kzr/ip/address.h"

#include <gtest/gtest.h>

#include <string>

namespace ip {
namespace {

// A failed parse becomes a default address, whose zero family the formatting test asserts against.
address Parse(const char* text) { return detail::from_string(text).value_or(address{}); }

TEST(AddressText, ParsesOnlyWholeLiterals) {
  EXPECT_EQ(detail::from_string("192.0.2.1"), address::v4(192, 0, 2, 1));
  EXPECT_EQ(detail::from_string("::1").value_or(address{}).family, kFamilyIPv6);
  for (const std::string& text : {std::string(), std::string("10.8.0"), std::string("10.8.0.1 ; reboot"),
                                 std::string("dns.example"), std::string("10.8.0.1\0x", 10)}) {
    EXPECT_FALSE(detail::from_string(text)) << text;
  }
}

TEST(AddressText, FormatsIpv4DottedAndIpv6PerRfc5952) {
  const struct {
    const char* input;
    const char* text;
  } cases[] = {
      {"192.0.2.1", "192.0.2.1"},
      {"0.0.0.0", "0.0.0.0"},
      {"255.255.255.255", "255.255.255.255"},
      {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},       // first of equal runs
      {"2001:0:0:1:0:0:0:1", "2001:0:0:1::1"},             // longest run wins
      {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},    // a lone zero group stays
      {"2001:DB8:00AA:0BBB:CCCC:DDDD:EEEE:0001", "2001:db8:aa:bbb:cccc:dddd:eeee:1"},
      {"::", "::"},
      {"::1", "::1"},
      {"1::", "1::"},
      {"fe80::1:2", "fe80::1:2"},
      {"::ffff:192.0.2.128", "::ffff:192.0.2.128"},        // IPv4-mapped
      {"::ffff:0.0.0.0", "::ffff:0.0.0.0"},
      {"::192.0.2.1", "::c000:201"},                        // deprecated IPv4-compatible: plain hex
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto value = Parse(c.input);
    ASSERT_NE(value.family, 0);
    std::string text = "stale";
    ASSERT_TRUE(detail::to_string(value, text));
    EXPECT_EQ(text, c.text);
  }
}

TEST(AddressText, UnknownFamilyFailsWithEmptyText) {
  std::string text = "stale";
  EXPECT_FALSE(detail::to_string(address{}, text));
  EXPECT_TRUE(text.empty());
}

}  // namespace
}  // namespace ip
