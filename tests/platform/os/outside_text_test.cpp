#include "platform/os/outside_text.h"

#include <gtest/gtest.h>

namespace platform::os {
namespace {

TEST(OutsideText, LosesEveryControlCharacterAndKeepsTheRest) {
  EXPECT_EQ(StripControlCharacters(L"a\r\nb\tc\x1B[2J\x7F"
                                   L"d"),
            L"abc[2Jd");
  EXPECT_EQ(StripControlCharacters(L"x\x85y\x9Fz\u2028w\u2029"), L"xyzw");  // C1 and the Unicode line breaks
  EXPECT_EQ(StripControlCharacters(L"Zürich\u00A0Ost \u20AC"), L"Zürich\u00A0Ost \u20AC");
  EXPECT_EQ(StripControlCharacters(std::wstring(L"a\0b", 3)), L"ab");
}

}  // namespace
}  // namespace platform::os
