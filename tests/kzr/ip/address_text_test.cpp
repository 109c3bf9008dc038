#include "kzr/ip/address.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace ip {
namespace {

address Parse(const char* text) {
  address value;
  if (::inet_pton(AF_INET, text, value.bytes.data()) == 1) {
    value.family = kFamilyIPv4;
  } else if (::inet_pton(AF_INET6, text, value.bytes.data()) == 1) {
    value.family = kFamilyIPv6;
  }
  return value;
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
