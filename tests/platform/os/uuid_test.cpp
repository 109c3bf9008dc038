/*
 * Checks the text form of a Uuid in both directions, the forms the parser refuses, and the version
 * and variant of random ones.
 */
#include "platform/os/uuid.h"

#include <gtest/gtest.h>

#include <set>

namespace platform::os {
namespace {

TEST(Uuid, TextShowsTheBytesInOrderLowerCase) {
  const Uuid bytes{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0xAC, 0xDD, 0xEE, 0xFF};
  EXPECT_EQ(UuidText(bytes), "00010203-0405-0607-0809-0a0bacddeeff");
  EXPECT_EQ(UuidFromText("00010203-0405-0607-0809-0A0BACDDEEFF"), bytes);
  EXPECT_EQ(UuidFromText("facb9016-0768-4a79-8751-b7f7159a5ca7").value()[0], 0xFA);
}

TEST(Uuid, RefusesOtherForms) {
  // Braces, missing dashes, a non-hex last digit and a wrong separator each spoil an otherwise
  // plausible text.
  for (const std::string_view text : {"", "{00010203-0405-0607-0809-0a0b0c0d0e0f}", "000102030405060708090a0b0c0d0e0f",
                                      "00010203-0405-0607-0809-0a0b0c0d0e0g", "00010203-0405-0607-0809_0a0b0c0d0e0f"}) {
    EXPECT_FALSE(UuidFromText(text).has_value()) << text;
  }
}

TEST(Uuid, NewOnesAreVersionFourAndDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    Uuid uuid{};
    ASSERT_FALSE(NewRandomUuid(uuid));
    const std::string text = UuidText(uuid);
    // Groups of 8 and 4 digits with their dashes put the version digit at 8+1+4+1 = 14. The
    // variant digit follows at 14+4+1 = 19; its top bits are 10, hence 8, 9, a or b.
    EXPECT_EQ(text[14], '4') << text;
    EXPECT_NE(std::string_view("89ab").find(text[19]), std::string_view::npos) << text;
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
}  // namespace platform::os
