/*
 * Checks the byte layout that Writer and the header encoders produce, and that Reader and the
 * decoders take it back or refuse it. Values are read in the order in which they were written,
 * since the bytes carry no type marks. Bad input must yield a refusal without changing the
 * caller's text.
 */
#include "platform/rpc/marshal.h"

#include "platform/rpc/frame.h"

#include <gtest/gtest.h>

namespace platform::rpc {
namespace {

TEST(Marshal, ValuesRoundTripLittleEndian) {
  Writer writer;
  writer.U16(0x0102);
  writer.I32(-2);
  writer.I64(0x0102030405060708);
  writer.Text(u"h\u00e9");
  const auto bytes = writer.Take();
  // The 22 bytes are 2 for the U16, 4 for the I32, 8 for the I64, 4 for the count of text units
  // and 2 for each of the two units. The count makes a terminator needless, so none is written.
  const std::vector<std::uint8_t> expected{0x02, 0x01, 0xFE, 0xFF, 0xFF, 0xFF, 8, 7,   6, 5,    4,
                                           3,    2,    1,    2,    0,    0,    0, 'h', 0, 0xE9, 0};
  EXPECT_EQ(bytes, expected);

  Reader reader(bytes);
  std::uint16_t small = 0;
  std::int32_t number = 0;
  std::int64_t wide = 0;
  std::u16string text;
  // The && chain keeps the reads in writing order and stops at the first failure. The limit of 2
  // equals the text's length and is still allowed.
  EXPECT_TRUE(reader.U16(small) && reader.I32(number) && reader.I64(wide) && reader.Text(text, 2));
  EXPECT_TRUE(reader.Finished());
  EXPECT_EQ(small, 0x0102);
  EXPECT_EQ(number, -2);
  EXPECT_EQ(wide, 0x0102030405060708);
  EXPECT_EQ(text, u"h\u00e9");
}

TEST(Marshal, ReaderNeverReadsPastTheEndAndRefusesBadTexts) {
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::size_t max_units;
  } cases[] = {
      {"count beyond the bytes", {3, 0, 0, 0, 'a', 0}, 10},
      {"huge count", {0xFF, 0xFF, 0xFF, 0xFF, 'a', 0}, 0xFFFFFFFF},
      {"more units than allowed", {2, 0, 0, 0, 'a', 0, 'b', 0}, 1},
      {"a NUL unit", {2, 0, 0, 0, 'a', 0, 0, 0}, 10},
      {"no count", {1, 0}, 10},
  };
  for (const auto& test : cases) {
    Reader reader(test.bytes);
    std::u16string text = u"kept";
    EXPECT_FALSE(reader.Text(text, test.max_units)) << test.name;
    EXPECT_EQ(text, u"kept") << test.name;
    EXPECT_FALSE(reader.Finished()) << test.name;
    std::uint16_t unit = 0;
    // In the case without a full count two bytes are there that would make a U16, yet the read
    // fails because the failure sticks.
    EXPECT_FALSE(reader.U16(unit)) << test.name << ": a failed reader stays failed";
  }
}

TEST(Frame, HeadersRoundTripAndForeignBytesAreRefused) {
  const CallHeader call{{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 1, 0}, 13, {0xAA}, 1800};
  const auto bytes = EncodeCallHeader(call);
  // The frame opens with a four-byte tag, and the interface's id bytes follow in their own order,
  // not swapped.
  EXPECT_EQ((std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 8)),
            (std::vector<std::uint8_t>{'V', 'P', 'C', '1', 1, 2, 3, 4}));
  const auto decoded = DecodeCallHeader(bytes);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->interface_id, call.interface_id);
  EXPECT_EQ(decoded->procedure, 13u);
  EXPECT_EQ(decoded->context, call.context);
  EXPECT_EQ(decoded->payload_size, 1800u);

  ReplyHeader fault{ReplyKind::kFault, 1717, {}, 0};
  EXPECT_TRUE(DecodeReplyHeader(EncodeReplyHeader(fault)).has_value());
  fault.payload_size = 4;
  EXPECT_FALSE(DecodeReplyHeader(EncodeReplyHeader(fault)).has_value()) << "a fault carries no payload";
  auto reply_bytes = EncodeReplyHeader({ReplyKind::kReturned, 0, {}, 0});
  // The kind lies right behind the four tag bytes.
  reply_bytes[4] = 2;
  EXPECT_FALSE(DecodeReplyHeader(reply_bytes).has_value()) << "unknown kind";
  // A tag that differs in one letter from the expected VPC1 is enough for a refusal.
  EXPECT_FALSE(DecodeCallHeader(std::span<const std::uint8_t, kCallHeaderSize>(
                                    std::array<std::uint8_t, kCallHeaderSize>{'V', 'P', 'R', '1'}))
                   .has_value());
}

}  // namespace
}  // namespace platform::rpc
