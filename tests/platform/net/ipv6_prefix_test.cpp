/*
 * Checks the IPv6 prefix and address parsers with valid and refused text, then looks at the parsed
 * bytes. Bytes are stored in network order, the first of the address at index 0.
 */
#include "platform/net/ipv6_route.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::net {
namespace {

TEST(Ipv6Prefix, ParsesPrefixesAndRefusesBadLengthsAndHostBits) {
  struct Case {
    const char* text;
    bool valid;
    int length;
  };
  // A bare address counts as a /128. "2000::1/3" is refused because its last bit lies outside the
  // first three, while "2000::/3" has no such bits. The length of a refused row is not compared.
  const Case cases[] = {
      {"2000::/3", true, 3},         {"::/0", true, 0},       {"2001:db8::1", true, 128},
      {"2001:db8::/128", true, 128}, {"2000::1/3", false, 0}, {"2000::/129", false, 0},
      {"2000::/", false, 0},         {"2000::/3x", false, 0}, {"2000::/-1", false, 0},
      {"10.0.0.0/8", false, 0},      {"", false, 0},          {"fe80::8%eth0/128", false, 0},
  };
  for (const auto& c : cases) {
    const auto route = ParseIpv6Prefix(c.text);
    EXPECT_EQ(route.has_value(), c.valid) << c.text;
    if (route && c.valid) {
      EXPECT_EQ(route->prefix_length, c.length) << c.text;
    }
  }
  const auto global = ParseIpv6Prefix("2000::/3");
  ASSERT_TRUE(global);
  EXPECT_EQ(global->prefix[0], 0x20);
  const auto next_hop = ParseIpv6Address("fe80::8");
  ASSERT_TRUE(next_hop);
  EXPECT_EQ((*next_hop)[0], 0xFE);
  EXPECT_EQ((*next_hop)[15], 0x08);
  // Not even a trailing space is trimmed.
  EXPECT_FALSE(ParseIpv6Address("fe80::8 "));
  // What the one address parser refuses, these refuse too: an embedded NUL
  // hides no tail.
  using std::string_literals::operator""s;
  // The s suffix keeps the full length, so the parser sees what follows the NUL.
  for (const auto& text : {"fe80::8\0::1"s, "fe80::8\0"s, "\0fe80::8"s}) EXPECT_FALSE(ParseIpv6Address(text));
  for (const auto& text : {"2000::\0/3"s, "2000::/3\0"s, "2000::/\03"s}) EXPECT_FALSE(ParseIpv6Prefix(text));
}

}  // namespace
}  // namespace platform::net
