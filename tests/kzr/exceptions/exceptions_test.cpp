/*
 * Builds exceptions from printf-style formats, narrow and wide, and checks the resulting text and
 * code.
 */
#include "kzr/exceptions/exceptions.h"

#include <gtest/gtest.h>

namespace kzr::exceptions {
namespace {

TEST(KzrExceptions, ErrorFormatsNarrowAndWideMessages) {
  const error narrow(1060, "Unable to open the service '%s'!", "wscsvc");
  EXPECT_STREQ(narrow.what(), "Unable to open the service 'wscsvc'!");
  EXPECT_EQ(narrow.Win32Code(), 1060);

  const error wide(126, L"GetModuleHandleW (%ls) %d", L"ntdll \xFC", 7);
  // Wide text is kept as UTF-8, so the single character \xFC becomes the two bytes C3 BC.
  EXPECT_EQ(wide.Message(), "GetModuleHandleW (ntdll \xC3\xBC) 7");
  EXPECT_EQ(wide.Win32Code(), 126);
}

TEST(KzrExceptions, FatalHasCodeMinusOne) {
  const fatal failure("cmnbsInit %d", 3);
  EXPECT_STREQ(failure.what(), "cmnbsInit 3");
  EXPECT_EQ(failure.Win32Code(), -1);
  // A handler that catches the base type must get the same message.
  const detail::base& as_base = failure;
  EXPECT_EQ(as_base.Message(), "cmnbsInit 3");
}

TEST(KzrExceptions, EmptyAndLongFormatsAreSafe) {
  EXPECT_STREQ(error(5, "%s", "").what(), "");
  EXPECT_STREQ(error(5, L"%ls", L"").what(), "");
  const std::string long_text(20000, 'x');
  EXPECT_EQ(error(5, "%s!", long_text.c_str()).Message(), long_text + "!");
  // With too small a buffer vswprintf returns a negative value and not the length needed, so long
  // wide text is a case apart from long narrow text.
  const std::wstring long_wide(5000, L'y');
  EXPECT_EQ(error(5, L"%ls", long_wide.c_str()).Message(), std::string(5000, 'y'));
}

}  // namespace
}  // namespace kzr::exceptions
