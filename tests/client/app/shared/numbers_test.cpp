/*
 * Feeds LeadingNumber a table of wide strings and expects the ASCII digits at the front as a
 * 32-bit number. It stops at the first other character, so "12x" gives 12, and gives no number for
 * a sign, a space or 2147483648.
 */
#include "client/app/shared/numbers.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(ClientNumbers, LeadingAsciiDigitsWithinThirtyTwoBitsElseNoNumber) {
  const std::pair<std::wstring_view, std::optional<std::int32_t>> cases[] = {
      {L"12", 12},
      {L"12x", 12},
      {L"007", 7},
      {L"0", 0},
      {L"2147483647", 2147483647},
      {L"\u0667", std::nullopt},  // ARABIC-INDIC DIGIT SEVEN
      {L"\u0661\u0662", std::nullopt},
      {L"-5", std::nullopt},
      {L"+5", std::nullopt},
      {L" 4", std::nullopt},
      {L"abc", std::nullopt},
      {L"", std::nullopt},
      {L"2147483648", std::nullopt},
      {L"4294967296", std::nullopt},  // 2^32
      {L"99999999999999999999", std::nullopt},
  };
  for (const auto& [text, number] : cases) EXPECT_EQ(LeadingNumber(text), number) << text.size();
}

}  // namespace
