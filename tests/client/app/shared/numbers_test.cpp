#include "client/app/shared/numbers.h"

#include <gtest/gtest.h>

namespace {

TEST(ClientNumbers, LeadingDigitsElseZero) {
  const std::pair<std::wstring_view, std::int32_t> cases[] = {
      {L"12", 12},        {L"12x", 12},
      {L"x", 0},          {L"", 0},
      {L"-3", 0},         {L" 4", 0},
      {L"007", 7},        {L"2147483647", 2147483647},
      {L"2147483648", 0}, {L"99999999999999999999", 0},
      {L"\u0661", 0},
  };
  for (const auto& [text, number] : cases) EXPECT_EQ(LeadingNumber(text), number) << text.size();
}

TEST(ClientNumbers, DigitsPastTheRangeAreNoNumber) {
  EXPECT_EQ(LeadingNumberInRange(L"2147483647x"), 2147483647);
  EXPECT_EQ(LeadingNumberInRange(L"x"), 0);
  EXPECT_EQ(LeadingNumberInRange(L"2147483648"), std::nullopt);
  EXPECT_EQ(LeadingNumberInRange(L"999999999999"), std::nullopt);
}

}  // namespace
