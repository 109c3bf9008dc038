#include "platform/os/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace platform::os {
namespace {

std::wstring Wide(std::initializer_list<std::uint32_t> units) {
  std::wstring text;
  for (const std::uint32_t unit : units) text.push_back(static_cast<wchar_t>(unit));
  return text;
}

TEST(Utf8, DecodesValidTextAndReplacesEachBadByte) {
  const struct {
    std::string utf8;
    std::wstring wide;
  } cases[] = {
      {"", L""},
      {"lo", L"lo"},
      {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\x92", L"caf\u00e9 \u20ac \U0001F512"},
      {"a\xFFz", L"a\uFFFDz"},  // invalid lead byte
      {"\xC0\xAF"
       "a",
       L"\uFFFD\uFFFDa"},                                 // overlong '/'
      {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},            // encoded surrogate
      {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xE2\x82", L"\uFFFD\uFFFD"},                      // cut short at the end
      {"\xE2\x82z", L"\uFFFD\uFFFDz"},                    // cut short by another character
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(WideFromUtf8(c.utf8), c.wide);
  }
}

TEST(Utf8, EncodesWideTextJoiningPairsAndReplacingWhatUtf8CannotCarry) {
  const struct {
    std::wstring wide;
    std::string utf8;
  } cases[] = {
      {L"Veilpath \u00e9\u20ac\U0001F512", "Veilpath \xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\x92"},
      {Wide({0xD83D, 0xDE00}), "\xF0\x9F\x98\x80"},          // a UTF-16 pair in wide text
      {Wide({'a', 0xD800, 'z'}), "a\xEF\xBF\xBDz"},          // a lone high surrogate
      {Wide({0xDE00, 0xD83D}), "\xEF\xBF\xBD\xEF\xBF\xBD"},  // a pair the wrong way round
      {Wide({0x110000}), "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(Utf8FromWide(c.wide), c.utf8);
    EXPECT_EQ(PathFromWide(c.wide).native(), c.utf8);  // whatever the process locale
  }
}

TEST(Utf16Le, RoundTripsOutsideTheBasicPlaneAndReplacesLoneSurrogates) {
  const std::wstring text = L"a\u00e9\u20ac\U0001F600";
  EXPECT_EQ(Utf16LeFromWide(text), std::string("a\0\xE9\0\xAC\x20\x3D\xD8\x00\xDE", 10));
  EXPECT_EQ(WideFromUtf16Le(Utf16LeFromWide(text)), text);
  EXPECT_EQ(WideFromUtf8(Utf8FromWide(text)), text);

  const struct {
    std::string bytes;
    std::wstring wide;
  } cases[] = {
      {std::string("\x00\xD8"
                   "a\0",
                   4),
       L"\uFFFDa"},                             // high surrogate without its low half
      {std::string("\x00\xDE", 2), L"\uFFFD"},  // low surrogate alone
      {std::string("a\0b", 3), L"a"},           // odd trailing byte
  };
  for (const auto& c : cases) EXPECT_EQ(WideFromUtf16Le(c.bytes), c.wide);
  const std::vector<std::uint8_t> span_form{'o', 0, 'k', 0};
  EXPECT_EQ(WideFromUtf16Le(span_form), L"ok");
}

}  // namespace
}  // namespace platform::os
