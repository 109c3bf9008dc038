/*
 * Converts text between UTF-8 and wide strings in both directions and checks what malformed input
 * turns into.
 */
#include "kzr/base/utf8.h"

#include <gtest/gtest.h>

namespace kzr::base {
namespace {

TEST(Utf8, DecodesValidTextAndReplacesMalformedSequences) {
  // A whole malformed sequence gives one U+FFFD, not one for each byte: the three bytes ED A0 80
  // become a single character.
  const struct {
    std::string utf8;
    std::wstring wide;
  } cases[] = {
      {"lo", L"lo"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\x92", L"caf\u00e9 \u20ac \U0001F512"},
      {"a\xFFz", L"a\uFFFDz"},               // invalid lead byte
      {"\xC0\xAF", L"\uFFFD"},               // overlong '/'
      {"\xED\xA0\x80", L"\uFFFD"},           // encoded surrogate
      {"\xE2\x82", L"\uFFFD"},               // cut short
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(WideFromUtf8(c.utf8), c.wide);
  }
}

TEST(Utf8, EncodesWideTextAndRoundTrips) {
  const std::wstring text = L"Veilpath \u00e9\u20ac\U0001F512";
  EXPECT_EQ(WideFromUtf8(Utf8FromWide(text)), text);
  // A lone surrogate has no UTF-8 form, so the expected bytes are those of U+FFFD.
  EXPECT_EQ(Utf8FromWide(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace kzr::base
