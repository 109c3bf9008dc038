/*
 * Checks how resource paths become names and types, and how string tables are parsed, packed into
 * blocks and read back. A block holds 16 strings, each stored as a 16-bit length followed by that
 * many 16-bit units, and a reader has to walk the earlier slots to reach a later one. Damaged
 * blocks give nullopt and bad table sources give an error with its line.
 */
#include "client/browser/resource_name.h"

#include "client/browser/string_block.h"

#include <gtest/gtest.h>

namespace {

using namespace kzr::common_ui;

// The name is a fixed prefix plus the path in upper case, with slash, backslash, dot and hyphen
// each turned into an underscore. Different paths can therefore share one name.
TEST(ResourceName, MakeResourceNameTable) {
  const struct {
    const wchar_t* path;
    const wchar_t* name;
  } cases[] = {
      {L"loading.htm", L"IDR_HTM_LOADING_HTM"},
      {L"images/bg_paris.jpg", L"IDR_HTM_IMAGES_BG_PARIS_JPG"},
      {L"images\\bg-1.png", L"IDR_HTM_IMAGES_BG_1_PNG"},
      {L"ab", L"IDR_HTM_AB"},
      {L"\u00e9t\u00e9.htm", L"IDR_HTM_\u00c9T\u00c9_HTM"},  // towupper under C.UTF-8, not the process locale
  };
  for (const auto& test : cases) EXPECT_EQ(MakeResourceName(test.path), test.name) << test.path;
}

// Style sheets and scripts count as HTML, and whatever matches no known ending is an image. That
// is why PAGE.HTM comes out as an image.
TEST(ResourceName, TypeByCaseSensitiveEnding) {
  EXPECT_EQ(GetResourceType(L"page.htm"), kRtHtml);
  EXPECT_EQ(GetResourceType(L"page.html"), kRtHtml);
  EXPECT_EQ(GetResourceType(L"main.css"), kRtHtml);
  EXPECT_EQ(GetResourceType(L"app.js"), kRtHtml);
  EXPECT_EQ(GetResourceType(L"arrow.cur"), kRtCursor);
  EXPECT_EQ(GetResourceType(L"logo.png"), kHtmlImg);
  EXPECT_EQ(GetResourceType(L"logo.PNG"), kHtmlImg);
  EXPECT_EQ(GetResourceType(L"PAGE.HTM"), kHtmlImg);
}

TEST(StringBlock, BuiltBlocksReadBack) {
  // The block number is id / 16 + 1 and the slot is id % 16: 31 gives block 2, slot 15, and 100
  // gives block 7, slot 4.
  const auto blocks = BuildStringBlocks({{16, L"Sixteen"}, {31, L"x"}, {100, L"\U0001F600 smile"}});
  ASSERT_EQ(blocks.size(), 2u);  // ids 16-31 in block 2, 96-111 in block 7
  const auto& second = blocks.at(2);
  EXPECT_EQ(ReadBlockString(second, 0), std::optional<std::wstring>(L"Sixteen"));
  EXPECT_EQ(ReadBlockString(second, 15), std::optional<std::wstring>(L"x"));
  // Slot 3 is id 19, which was not given; it reads as an empty string, not as a failure.
  EXPECT_EQ(ReadBlockString(second, 3), std::optional<std::wstring>(L""));
  EXPECT_EQ(ReadBlockString(blocks.at(7), 4), std::optional<std::wstring>(L"\U0001F600 smile"));
}

TEST(StringBlock, DamagedBlockNeverReadsPastItsEnd) {
  const std::vector<std::uint8_t> claims_more = {0x05, 0x00, 'a', 0x00};  // 5 units, 1 present
  EXPECT_EQ(ReadBlockString(claims_more, 0), std::nullopt);
  // Slot 0 is empty and takes two bytes, which leaves one byte where slot 1 needs two for its
  // length.
  const std::vector<std::uint8_t> ends_early = {0x00, 0x00, 0x01};
  EXPECT_EQ(ReadBlockString(ends_early, 1), std::nullopt);
  EXPECT_EQ(ReadBlockString({}, 0), std::nullopt);
  EXPECT_EQ(ReadBlockString(claims_more, 16), std::nullopt);
}

TEST(StringTableSource, ParsesIdsTextsAndEscapes) {
  const auto table = ParseStringTable("# comment\n\n 16 = Sixteen \r\n100=a\\nb\\t\\\\c\n7 =\n");
  ASSERT_FALSE(table.error);
  EXPECT_EQ(table.strings.at(16), L"Sixteen");
  EXPECT_EQ(table.strings.at(100), L"a\nb\t\\c");
  EXPECT_EQ(table.strings.at(7), L"");
}

TEST(StringTableSource, RejectsBadLines) {
  const struct {
    // Covered are a repeated id, ids that are not numbers from 0 to 65535, a missing equals sign,
    // an unknown escape and a backslash with nothing after it. One bad line discards the good ones
    // before it.
    const char* source;
    std::size_t line;
  } cases[] = {
      {"1 = a\n1 = b\n", 2}, {"x = a\n", 1},    {"65536 = a\n", 1},      {"-1 = a\n", 1},
      {"no equals\n", 1},    {"5 = a\\q\n", 1}, {"2 = ok\n3 = \\\n", 2},
  };
  for (const auto& test : cases) {
    const auto table = ParseStringTable(test.source);
    ASSERT_TRUE(table.error) << test.source;
    EXPECT_EQ(table.error->line, test.line) << test.source;
    EXPECT_TRUE(table.strings.empty());
  }
}

}  // namespace
