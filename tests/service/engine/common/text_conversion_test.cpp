/*
 * Checks the conversions between byte strings and wide strings by code page, first with tables of
 * whole strings, then through the pointer forms with their null and length rules. The last two
 * tests cover WidenBytes and NarrowBytes, where UTF-8 must survive the way there and back.
 */
#include "service/engine/common/text_conversion.h"

#include "kzr/exceptions/exceptions.h"

#include <gtest/gtest.h>

namespace Veilpath::testing {
namespace {

TEST(TextConversion, ToNarrowByCodePage) {
  // On Linux wchar_t has 32 bits, so U+1F600 is one unit in the third row and a surrogate pair in
  // the fourth; both must give the same four bytes. Characters the code page lacks become "?", and
  // an unsupported code page gives an empty string.
  const struct {
    std::wstring text;
    std::uint32_t code_page;
    std::string expected;
  } cases[] = {
      {L"", kCodePageUtf8, ""},
      {L"Z\xFCrich \x20AC", kCodePageUtf8, "Z\xC3\xBCrich \xE2\x82\xAC"},
      {L"\U0001F600", kCodePageUtf8, "\xF0\x9F\x98\x80"},
      {L"\xD83D\xDE00", kCodePageUtf8, "\xF0\x9F\x98\x80"},  // a UTF-16 pair in wide text
      {L"a\xD800z", kCodePageUtf8, "a\xEF\xBF\xBDz"},        // a lone surrogate
      {L"\x20AC\xE9\x81", kCodePageWindows1252, "\x80\xE9\x81"},
      {L"\x3A9\x141", kCodePageWindows1252, "??"},  // no best-fit "O" or "L"
      {L"\x20AC\xE9\x80", kCodePageLatin1, "?\xE9\x80"},
      {L"text", 437, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(to_narrow(c.text, c.code_page), c.expected) << c.code_page;
}

TEST(TextConversion, ToWideByCodePage) {
  // A bad byte becomes U+FFFD, one for each byte: the two bytes C0 AF give two of them.
  const struct {
    std::string text;
    std::uint32_t code_page;
    std::wstring expected;
  } cases[] = {
      {"", kCodePageUtf8, L""},
      {"Z\xC3\xBCrich", kCodePageUtf8, L"Z\xFCrich"},
      {"a\xFFz", kCodePageUtf8, L"a\xFFFDz"},
      {"\xC0\xAF", kCodePageUtf8, L"\xFFFD\xFFFD"},  // overlong "/"
      {"\x80\xE9\x9D", kCodePageWindows1252, L"\x20AC\xE9\x9D"},
      {"\x80\xE9", kCodePageLatin1, L"\x80\xE9"},
      {"text", 437, L""},
  };
  for (const auto& c : cases) EXPECT_EQ(to_wide(c.text, c.code_page), c.expected) << c.code_page;
}

TEST(TextConversion, PointerFormsAndTheirFailures) {
  // Null is accepted with length 0; with length 3, further down, it throws.
  EXPECT_EQ(to_wide(nullptr, 0), L"");
  // Length -1 reads up to the terminating null, so "def" is left out.
  EXPECT_EQ(to_wide("abc\0def", -1), L"abc");
  EXPECT_EQ(to_wide("abcdef", 2), L"ab");
  EXPECT_EQ(to_narrow(L"abc"), "abc");
  EXPECT_EQ(to_narrow(static_cast<const wchar_t*>(nullptr), kCodePageUtf8), "");
  try {
    (void)to_wide(nullptr, 3);
    ADD_FAILURE() << "no throw";
  } catch (const kzr::exceptions::fatal& error) {
    EXPECT_STREQ(error.what(), "to_wide<char> invalid arguments");
    EXPECT_EQ(error.Win32Code(), -1);
  }
  // Without a code page a null pointer throws, while the form with a code page returned an empty
  // string above.
  try {
    (void)to_narrow(static_cast<const wchar_t*>(nullptr));
    ADD_FAILURE() << "no throw";
  } catch (const kzr::exceptions::fatal& error) {
    EXPECT_STREQ(error.what(), "to_narrow<wchar_t> invalid arguments");
  }
}

TEST(TextConversion, WidenBytesDecodesUtf8AndKeepsOtherBytes) {
  // Unlike to_wide, bytes that are not UTF-8 keep their value as characters and do not turn into
  // U+FFFD.
  const struct {
    std::string bytes;
    std::wstring expected;
  } cases[] = {
      {"plain", L"plain"},
      {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
      {"Z\xC3\xBCrich", L"Z\xFCrich"},
      {"Z\xFCrich", L"Z\xFCrich"},  // Latin-1 byte, not UTF-8
      {"\xE2\x82", L"\xE2\x82"},    // sequence cut at the end
      {"\xF0\x9F\x98\x80", L"\U0001F600"},
  };
  for (const auto& c : cases) EXPECT_EQ(WidenBytes(c.bytes), c.expected) << c.bytes;
}

TEST(TextConversion, NarrowBytesGivesBackTheUtf8ThatCameIn) {
  for (const std::string utf8 : {"", "vpn-name", "Z\xC3\xBCrich", "\xE6\x9D\xB1\xE4\xBA\xAC"}) {
    EXPECT_EQ(NarrowBytes(WidenBytes(utf8)), utf8);
  }
  // The way back writes UTF-8, so a lone byte FC widened to U+00FC returns as the two bytes C3 BC.
  EXPECT_EQ(NarrowBytes(L"\xFC"), "\xC3\xBC");
}

}  // namespace
}  // namespace Veilpath::testing
