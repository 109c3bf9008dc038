// Malformed or oversized input is refused and leaves nothing half-read behind.
#include "generated/parse_message.h"
#include "tests/generated/wire_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace Veilpath::testing {
namespace {

using backend_proto::kMaxMessageSize;
using backend_proto::ParseMessage;

// Undeclared groups nested `depth` deep inside a VPNstatus.
std::string NestedGroups(int depth) {
  std::string bytes;
  // Each A3 01 is the varint 163, field 20 with wire type 3 (group start); each A4 01 is 164, the
  // same field with type 4 (group end). All starts come before all ends, so the groups nest
  // instead of standing side by side.
  for (int i = 0; i < depth; ++i) bytes += FromHex("A3 01");
  for (int i = 0; i < depth; ++i) bytes += FromHex("A4 01");
  return bytes;
}

// A well-formed VPNstatus of exactly `size` bytes: one status_text record.
std::string StatusOfSize(std::size_t size) {
  // `size` must be at least 5, or the unsigned subtraction wraps. The length fits four varint
  // bytes (28 bits) up to 268435455, well above the 64 MiB used here.
  const std::size_t text_size = size - 1 - 4;  // tag and a four-byte length
  std::string bytes = FromHex("52");
  std::size_t length = text_size;
  // Seven bits go out per byte, lowest first; the first three bytes carry the continuation bit and
  // the fourth ends the varint.
  for (int i = 0; i < 4; ++i, length >>= 7) {
    bytes.push_back(static_cast<char>((length & 0x7F) | (i < 3 ? 0x80 : 0)));
  }
  bytes.append(text_size, 'x');
  return bytes;
}

TEST(ParseMessage, RefusesMalformedInput) {
  const struct {
    const char* name;
    std::string input;
  } cases[] = {
      {"record cut short", FromHex("52 05 61 62")},
      {"record running past its enclosing record", FromHex("2A 02 0A 05 64 64 64 64 64")},
      {"tag cut short", FromHex("98")},
      {"varint cut short", FromHex("08 FF")},
      {"eleven-byte varint", FromHex("08 FF FF FF FF FF FF FF FF FF FF 01")},
      {"wire type 6", FromHex("0E 01")},
      {"wire type 7", FromHex("0F 01")},
      {"end-group tag", FromHex("48 02 0C")},
      {"group never closed", FromHex("A3 01 08 01")},
      {"nesting over 100", NestedGroups(101)},
      {"over 64 MiB", StatusOfSize(kMaxMessageSize + 1)},
  };
  for (const auto& c : cases) {
    layer::VPNstatus status;
    // Without a value set beforehand, a parser that merely left the message alone would also pass
    // the size check.
    status.set_status_text("before");
    EXPECT_FALSE(ParseMessage(status, c.input)) << c.name;
    EXPECT_EQ(status.ByteSizeLong(), 0u) << c.name << ": a refused message is left cleared";
  }
}

TEST(ParseMessage, AcceptsTheLimitsThemselves) {
  layer::VPNstatus status;
  // One level below the refused 101. The size stays zero because the undeclared groups are not
  // kept in the message.
  EXPECT_TRUE(ParseMessage(status, NestedGroups(100)));
  EXPECT_EQ(status.ByteSizeLong(), 0u);

  EXPECT_TRUE(ParseMessage(status, StatusOfSize(kMaxMessageSize)));
  EXPECT_EQ(status.status_text().size(), kMaxMessageSize - 5);
}

TEST(ParseMessage, EmptyInputGivesAnAllDefaultMessage) {
  layer::VeilpathResponse response;
  // Fills the submessage first, so the test shows that parsing empty input drops old content.
  response.mutable_status()->set_result(layer::RESULT_OK);
  ASSERT_TRUE(ParseMessage(response, std::string_view{}));
  EXPECT_FALSE(response.has_status());
  EXPECT_EQ(response.status().result(), layer::RESULT_CODE_1);
  // A null pointer is accepted together with length zero.
  EXPECT_TRUE(ParseMessage(response, nullptr, 0));
}

}  // namespace
}  // namespace Veilpath::testing
