/*
 * Checks the text form of an IPv6 address and the failure for an address without a family.
 */
#include "kzr/ip/address.h"

#include <gtest/gtest.h>

#include <string>

namespace ip {
namespace {

TEST(AddressText, ToStringGivesThePlatformText) {
  // Filled beforehand to show that the old content is replaced and not appended to.
  std::string text = "stale";
  ASSERT_TRUE(detail::to_string(address::V6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), text));
  EXPECT_EQ(text, "2001:db8::1");
}

TEST(AddressText, UnknownFamilyFailsWithEmptyText) {
  std::string text = "stale";
  EXPECT_FALSE(detail::to_string(address{}, text));
  EXPECT_TRUE(text.empty());
}

}  // namespace
}  // namespace ip
