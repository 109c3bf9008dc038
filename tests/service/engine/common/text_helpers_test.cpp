/*
 * Checks the text helpers with tables of input and expected output: Base64, hexadecimal ids, raw
 * bytes, replacement, comparison without case and the last part of a path. The rows concentrate on
 * edges such as empty input, embedded nulls, overlapping matches and mixed separators.
 */
#include "service/engine/common/text_helpers.h"

#include <gtest/gtest.h>

#include <array>
#include <map>

namespace Veilpath::testing {
namespace {

TEST(TextHelpers, Base64EncodesWithPadding) {
  const std::pair<std::string, std::string> cases[] = {{"", ""},        {"f", "Zg=="},          {"fo", "Zm8="},
                                                       {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {"\xFF\xFE", "//4="}};
  for (const auto& [bytes, expected] : cases) EXPECT_EQ(Base64Encode(bytes), expected);
  // 100 bytes encode to 34 groups of four, 136 characters, and still no line break is put in.
  EXPECT_EQ(Base64Encode(std::string(100, 'x')).find('\n'), std::string::npos);
}

TEST(TextHelpers, HardwareIdToHexInBothCases) {
  std::array<std::uint8_t, 32> id{};
  EXPECT_EQ(HardwareIdToHex(id, true), std::string(64, '0'));
  // The bytes run from A0 to BF, so the digits from position 56 on are the last four bytes, BC to
  // BF.
  for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(0xA0 + i);
  const std::string lower = HardwareIdToHex(id, true);
  EXPECT_EQ(lower.substr(0, 8), "a0a1a2a3");
  EXPECT_EQ(lower.substr(56), "bcbdbebf");
  EXPECT_EQ(HardwareIdToHex(id, false).substr(56), "BCBDBEBF");
}

TEST(TextHelpers, BytesToStringKeepsEveryByte) {
  const std::array<std::uint8_t, 4> bytes = {0x41, 0x00, 0xFF, 0x42};
  // The literal is split because "B" would otherwise be read as part of the hex escape; the length
  // 4 keeps the null byte inside.
  EXPECT_EQ(BytesToString(bytes), std::string("A\0\xFF"
                                              "B",
                                              4));
}

TEST(TextHelpers, ReplaceAllLeftToRight) {
  // Replaced text is not searched again: "aa" with "a" to "aa" ends at four letters and does not
  // grow for ever. An empty search text changes nothing.
  const struct {
    std::string text, from, to, expected;
  } cases[] = {
      {R"(Unable "x" here)", "\"", "'", "Unable 'x' here"},
      {"aaa", "aa", "b", "ba"},
      {"aa", "a", "aa", "aaaa"},
      {"unchanged", "", "x", "unchanged"},
      {"", "a", "b", ""},
  };
  // A copy is needed, since ReplaceAll edits its argument in place and the table is const.
  for (auto c : cases) {
    ReplaceAll(c.text, c.from, c.to);
    EXPECT_EQ(c.text, c.expected);
  }
  std::wstring wide = L"a\\b\\c";
  ReplaceAll(wide, L"\\", L"/");
  EXPECT_EQ(wide, L"a/b/c");
}

TEST(TextHelpers, CompareNoCaseOrdersLikeTheProcessTable) {
  // The result is exactly -1, 0 or 1, and a text sorts before a longer one that begins with it.
  const struct {
    std::string a, b;
    int expected;
  } cases[] = {{"MsMpEng.exe", "msmpeng.EXE", 0},
               {"abc", "abd", -1},
               {"b", "A", 1},
               {"ab", "abc", -1},
               {"abc", "AB", 1},
               {"", "", 0}};
  for (const auto& c : cases) EXPECT_EQ(CompareNoCase(c.a, c.b), c.expected) << c.a << " " << c.b;

  // With NoCaseLess as the map's order, find matches in any case while the stored key keeps its
  // spelling.
  const std::map<std::string, std::string, NoCaseLess> table = {{"MsMpEng.exe", "WinDefender"},
                                                                {"avp.exe", "Kaspersky"}};
  const auto found = table.find(std::string("MSMPENG.EXE"));
  ASSERT_NE(found, table.end());
  EXPECT_EQ(found->first, "MsMpEng.exe");
}

TEST(TextHelpers, SplitPathAtLastSeparator) {
  // A path without a separator comes back whole; one that ends in a separator gives an empty name.
  const std::pair<std::wstring, std::wstring> cases[] = {
      {L"C:\\dir/sub\\file.exe", L"file.exe"}, {L"a/b\\c/d", L"c/d"},  // a backslash wins over a later slash
      {L"/usr/sbin/openvpn", L"openvpn"},      {L"name", L"name"},    {L"dir\\", L""},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(SplitPathAtLastSeparator(path), expected);
}

}  // namespace
}  // namespace Veilpath::testing
