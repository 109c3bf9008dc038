#include "platform/os/outside_text.h"

#include <gtest/gtest.h>

namespace platform::os {
namespace {

TEST(OutsideText, LosesEveryControlCharacterAndKeepsTheRest) {
  EXPECT_EQ(StripControlCharacters(L"a\r\nb\x1B[2J\x7F"
                                   L"c"),
            L"ab[2Jc");
  EXPECT_EQ(StripControlCharacters(L"word\tword"), L"word word");           // a tab stays a word break
  EXPECT_EQ(StripControlCharacters(L"x\x85y\x9Fz\u2028w\u2029"), L"xyzw");  // C1 and the Unicode line breaks
  EXPECT_EQ(StripControlCharacters(L"Zürich\u00A0Ost \u20AC"), L"Zürich\u00A0Ost \u20AC");
  EXPECT_EQ(StripControlCharacters(std::wstring(L"a\0b", 3)), L"ab");
}

}  // namespace
}  // namespace platform::os
