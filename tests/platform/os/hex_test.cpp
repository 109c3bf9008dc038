/*
 * Checks the conversion between bytes and hex text in both directions.
 */
#include "platform/os/hex.h"

#include <gtest/gtest.h>

namespace platform::os {
namespace {

TEST(Hex, WritesLowerCaseAndReadsEitherCase) {
  const std::vector<std::uint8_t> bytes{0x00, 0x0F, 0xA5, 0xFF};
  EXPECT_EQ(HexFromBytes(bytes), "000fa5ff");
  EXPECT_EQ(BytesFromHex("000fa5ff"), bytes);
  EXPECT_EQ(BytesFromHex("000FA5FF"), bytes);
  // Empty text is a valid value of no bytes, unlike refused text, which gives no value.
  EXPECT_EQ(BytesFromHex(""), std::vector<std::uint8_t>{});
}

TEST(Hex, RefusesOddLengthAndForeignCharacters) {
  // "0g" and "g0" test each half of a pair.
  for (const std::string_view text : {"0", "abc", "0g", "g0", " 0", "0x", "-1"}) {
    EXPECT_FALSE(BytesFromHex(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace platform::os
