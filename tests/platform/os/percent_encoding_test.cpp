/*
 * Runs PercentEncode over a table: letters, digits and "-._~" stay, while other bytes become % and
 * two lower-case hex digits, so a two-byte UTF-8 letter gives two escapes.
 */
#include "platform/os/percent_encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace platform::os {
namespace {

TEST(PercentEncoding, KeepsOnlyUnreservedCharacters) {
  const std::vector<std::pair<std::string, std::string>> rows{
      {"build #4000", "build%20%234000"},
      {"AZaz09-._~", "AZaz09-._~"},
      {"a&b=c?d/e", "a%26b%3dc%3fd%2fe"},
      {"..", ".."},
      {std::string("\r\n\0", 3), "%0d%0a%00"},
      {"\xC3\xA9", "%c3%a9"},
      {"", ""},
  };
  for (const auto& [plain, encoded] : rows) EXPECT_EQ(PercentEncode(plain), encoded) << plain;
}

}  // namespace
}  // namespace platform::os
