/*
 * Checks reading, seeking, end detection and block ownership of a reader over a block of memory.
 * The read and seek tests run tables of cases, each on a fresh reader, and check the position
 * afterwards as well as the result.
 */
#include "client/browser/chrome/cef_smart_read_handler.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

// Each digit equals its offset, so the text read shows where the read began.
constexpr std::array<std::uint8_t, 10> kTenBytes = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};

// `items` is the expected return value and `bytes` what must land in the buffer. The position must
// advance by the size of `bytes`: from 8, five items of 1 byte give "89" and end at 10.
struct ReadCase {
  std::uint64_t position;
  std::size_t item_size;
  std::size_t count;
  std::size_t items;
  std::string bytes;
};

TEST(CefSmartReadHandler, ReadsWholeItemsOfWhatIsLeft) {
  const ReadCase cases[] = {
      {0, 3, 5, 3, "012345678"},  // (10 - 0) / 3 = 3 items
      {0, 1, 4, 4, "0123"},      {8, 1, 5, 2, "89"},
      {8, 3, 1, 0, ""},          {0, 0, 5, 0, ""},  // an item size of 0 reads nothing
      {10, 1, 1, 0, ""},         {0, 10, 1, 1, "0123456789"},
  };
  for (const auto& c : cases) {
    CefSmartReadHandler reader(kTenBytes.data(), kTenBytes.size());
    ASSERT_EQ(reader.Seek(static_cast<std::int64_t>(c.position), 0), 0);
    std::string buffer(32, '\0');
    EXPECT_EQ(reader.Read(buffer.data(), c.item_size, c.count), c.items) << c.position << " " << c.item_size;
    EXPECT_EQ(buffer.substr(0, c.bytes.size()), c.bytes);
    EXPECT_EQ(reader.Tell(), static_cast<std::int64_t>(c.position + c.bytes.size()));
  }
}

// `position` is where the reader must stand afterwards; a refused seek (-1) leaves it at `start`.
struct SeekCase {
  std::int64_t start;
  std::int64_t offset;
  int origin;
  int result;
  std::int64_t position;
};

TEST(CefSmartReadHandler, SeeksWithinTheBlockOnly) {
  // Origin 2 counts back from the end whatever the offset's sign: 3 and -3 both give 10 - 3 = 7.
  // INT64_MIN has no positive counterpart in 64 bits and must be refused, as must the unknown
  // origin 3.
  const SeekCase cases[] = {
      {0, 4, 0, 0, 4},  {0, 10, 0, 0, 10}, {0, 11, 0, -1, 0},        {0, -1, 0, -1, 0}, {4, 3, 1, 0, 7},
      {4, -4, 1, 0, 0}, {4, -5, 1, -1, 4}, {4, 7, 1, -1, 4},         {0, 3, 2, 0, 7},   {0, -3, 2, 0, 7},
      {0, 10, 2, 0, 0}, {0, 11, 2, -1, 0}, {0, INT64_MIN, 2, -1, 0}, {5, 0, 3, -1, 5},
  };
  for (const auto& c : cases) {
    CefSmartReadHandler reader(kTenBytes.data(), kTenBytes.size());
    ASSERT_EQ(reader.Seek(c.start, 0), 0);
    EXPECT_EQ(reader.Seek(c.offset, c.origin), c.result) << c.offset << " from " << c.origin;
    EXPECT_EQ(reader.Tell(), c.position) << c.offset << " from " << c.origin;
  }
}

TEST(CefSmartReadHandler, EofAtOrPastTheEnd) {
  CefSmartReadHandler reader(kTenBytes.data(), kTenBytes.size());
  EXPECT_FALSE(reader.Eof());
  ASSERT_EQ(reader.Seek(0, 2), 0);
  EXPECT_TRUE(reader.Eof());
  CefSmartReadHandler empty(nullptr, 0);
  EXPECT_TRUE(empty.Eof());
  char byte = 0;
  EXPECT_EQ(empty.Read(&byte, 1, 1), 0u);
}

TEST(CefSmartReadHandler, FreesAnOwnedBlockWithItsLastReleaseAndLeavesOthersAlone) {
  int freed = 0;
  auto* owned = new std::uint8_t[4]{1, 2, 3, 4};
  auto owning =
      std::make_shared<CefSmartReadHandler>(owned, 4, std::shared_ptr<std::uint8_t>(owned, [&](std::uint8_t* block) {
                                              ++freed;
                                              delete[] block;
                                            }));
  auto second = owning;
  EXPECT_TRUE(owning->OwnsBlock());
  owning.reset();
  EXPECT_EQ(freed, 0);
  second.reset();
  EXPECT_EQ(freed, 1);

  CefSmartReadHandler borrowing(kTenBytes.data(), kTenBytes.size());
  EXPECT_FALSE(borrowing.OwnsBlock());
}

}  // namespace
