/*
 * Checks that text becomes an IpAddress only when the whole string is an address, and that
 * IpAddressText writes the one canonical form. The formatting table parses each input and compares
 * the text made from the result.
 */
#include "platform/net/ip_address.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::net {
namespace {

// A failed parse gives a default address, whose family the table loop checks against kNone before
// comparing text.
IpAddress Parse(const char* text) { return ParseIpAddress(text).value_or(IpAddress{}); }

TEST(IpAddress, ParsesOnlyWholeLiterals) {
  EXPECT_EQ(ParseIpAddress("192.0.2.1"), IpAddress::V4(192, 0, 2, 1));
  EXPECT_EQ(ParseIpAddress("::1").value_or(IpAddress{}).family, IpFamily::kIpv6);
  EXPECT_TRUE(IsIpAddress("2001:db8::1"));
  // The last entry has a length of 10 so that the NUL and the "x" stay in the string; read as a C
  // string it would pass as 10.8.0.1.
  for (const std::string& text : {std::string(), std::string("10.8.0"), std::string("10.8.0.1 ; reboot"),
                                  std::string("dns.example"), std::string("10.8.0.1\0x", 10)}) {
    EXPECT_FALSE(ParseIpAddress(text)) << text;
    EXPECT_FALSE(IsIpAddress(text)) << text;
  }
}

TEST(IpAddress, FormatsIpv4DottedAndIpv6PerRfc5952) {
  // The last row shows the plain hex form: 192.0 is c000 and 2.1 is 0201, written 201 without its
  // leading zero.
  const struct {
    const char* input;
    const char* text;
  } cases[] = {
      {"192.0.2.1", "192.0.2.1"},
      {"0.0.0.0", "0.0.0.0"},
      {"255.255.255.255", "255.255.255.255"},
      {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},     // first of equal runs
      {"2001:0:0:1:0:0:0:1", "2001:0:0:1::1"},           // longest run wins
      {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},  // a lone zero group stays
      {"2001:DB8:00AA:0BBB:CCCC:DDDD:EEEE:0001", "2001:db8:aa:bbb:cccc:dddd:eeee:1"},
      {"::", "::"},
      {"::1", "::1"},
      {"1::", "1::"},
      {"fe80::1:2", "fe80::1:2"},
      {"::ffff:192.0.2.128", "::ffff:192.0.2.128"},  // IPv4-mapped
      {"::ffff:0.0.0.0", "::ffff:0.0.0.0"},
      {"::192.0.2.1", "::c000:201"},  // deprecated IPv4-compatible: plain hex
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto value = Parse(c.input);
    ASSERT_NE(value.family, IpFamily::kNone);
    EXPECT_EQ(IpAddressText(value), c.text);
  }
  EXPECT_EQ(IpAddressText(IpAddress{}), "");
}

}  // namespace
}  // namespace platform::net
