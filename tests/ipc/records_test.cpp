/*
 * Pins the exact bytes of the records and how the text helpers behave at the ends of their arrays.
 * A record filled by field name is compared with a Golden buffer filled by numeric offset, so a
 * moved, resized or reordered field shows up as a difference. The comparison covers padding too,
 * which is why the larger samples start from ZeroRecord.
 */
#include "ipc/records.h"

#include "ipc/notify_interface.h"

#include <gtest/gtest.h>

#include <vector>

namespace ipc {
namespace {

// Expected bytes built from the field table: zero, then values at offsets.
class Golden {
 public:
  // Bytes that no call writes are expected to be zero, which covers padding, text terminators and
  // the unused ends of arrays.
  explicit Golden(std::size_t size) : bytes_(size, 0) {}
  // Offsets count bytes, not characters, so each unit moves on by two. No terminator is written;
  // the zero fill provides it.
  Golden& Text(std::size_t offset, std::u16string_view text) {
    for (const char16_t unit : text) {
      U16(offset, unit);
      offset += 2;
    }
    return *this;
  }
  Golden& Narrow(std::size_t offset, std::string_view text) {
    for (const char c : text) bytes_[offset++] = static_cast<std::uint8_t>(c);
    return *this;
  }
  // Shifts fix the order as low byte first, whatever the host's own order. U32 and U64 are built
  // from this, so they follow the same rule: 28 as a U32 is 1C 00 00 00.
  Golden& U16(std::size_t offset, std::uint16_t value) {
    bytes_[offset] = static_cast<std::uint8_t>(value);
    bytes_[offset + 1] = static_cast<std::uint8_t>(value >> 8);
    return *this;
  }
  Golden& U32(std::size_t offset, std::uint32_t value) {
    return U16(offset, static_cast<std::uint16_t>(value)).U16(offset + 2, static_cast<std::uint16_t>(value >> 16));
  }
  Golden& U64(std::size_t offset, std::uint64_t value) {
    return U32(offset, static_cast<std::uint32_t>(value)).U32(offset + 4, static_cast<std::uint32_t>(value >> 32));
  }
  Golden& Byte(std::size_t offset, std::uint8_t value) {
    bytes_[offset] = value;
    return *this;
  }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

template <typename Record>
std::vector<std::uint8_t> BytesOf(const Record& record) {
  const auto bytes = RecordBytes(record);
  return {bytes.begin(), bytes.end()};
}

ServerWireRecord SampleServer() {
  auto server = ZeroRecord<ServerWireRecord>();
  PutText(server.Name, L"de1");
  PutText(server.LocationText, L"Frankfurt, Germany");
  PutText(server.DisplayName, L"Frankfurt");
  PutText(server.HostName, L"de1.example");
  // Eight different bytes, so a swapped order or a truncated field cannot go unnoticed; they are
  // stored as 08 07 06 05 04 03 02 01.
  server.LastPingTime = 0x0102030405060708;
  server.PingMs = -1;
  server.ServerId = 7;
  PutText(server.ExtraText, L"global");
  PutText(server.ShortCode, L"DE");
  server.ServerFlag = 1;
  return server;
}

// `base` lets the same table serve a record on its own (0) and one embedded in a status record
// (8). The last value sits at byte 1312, and padding to a multiple of eight gives the 1320 bytes
// of the plain record.
Golden GoldenServer(std::size_t base, std::size_t size) {
  Golden golden(size);
  golden.Text(base + 0, u"de1").Text(base + 256, u"Frankfurt, Germany").Text(base + 512, u"Frankfurt");
  golden.Text(base + 768, u"de1.example").U64(base + 1024, 0x0102030405060708).U32(base + 1032, 0xFFFFFFFF);
  golden.U32(base + 1036, 7).Text(base + 1040, u"global").Text(base + 1296, u"DE").Byte(base + 1312, 1);
  return golden;
}

TEST(Records, ServerWireRecordGoldenBytes) { EXPECT_EQ(BytesOf(SampleServer()), GoldenServer(0, 1320).bytes()); }

TEST(Records, ServiceStatusRecordGoldenBytes) {
  auto status = ZeroRecord<ServiceStatusRecord>();
  status.State = 3;
  status.CurrentServer = SampleServer();
  status.Error = 28;
  PutText(status.ConnectedAddress, L"10.8.0.1");
  status.StatusTimeStamp = 1700000000;
  status.ServerCount = 42;
  status.OnUnsecuredWifi = 1;
  PutNarrowText(status.ClientGuid, "0f8fad5b-d9cb-469f-a165-70867728950e");

  // The state takes four bytes, and four of padding follow because the server record holds a
  // 64-bit field, so it starts at 8. With its 1320 bytes it ends at 1328, where the error is
  // expected.
  Golden golden = GoldenServer(8, 1800);
  golden.U32(0, 3).U32(1328, 28).Text(1332, u"10.8.0.1").U64(1416, 1700000000).U32(1752, 42).Byte(1756, 1);
  golden.Narrow(1757, "0f8fad5b-d9cb-469f-a165-70867728950e");
  EXPECT_EQ(BytesOf(status), golden.bytes());
}

TEST(Records, StateNoticeGoldenBytes) {
  const StateNotice notice{{1, 2, 3, 4, 32767}};
  EXPECT_EQ(BytesOf(notice), Golden(20).U32(0, 1).U32(4, 2).U32(8, 3).U32(12, 4).U32(16, 32767).bytes());
  EXPECT_TRUE(HasEnum16Values(notice));
  // 32767 is the largest value accepted: 32768 is refused, and so is -1, in whichever position it
  // stands.
  EXPECT_FALSE(HasEnum16Values(StateNotice{{0, 0, 32768, 0, 0}}));
  EXPECT_FALSE(HasEnum16Values(StateNotice{{-1, 0, 0, 0, 0}}));
}

TEST(Records, TextsAreCutToTheirArrayAndTerminated) {
  auto server = ZeroRecord<ServerWireRecord>();
  // The array holds 128 units, so 127 of the 200 characters remain and the last unit is the
  // terminator.
  const std::wstring long_text(200, L'x');
  PutText(server.LocationText, long_text);
  EXPECT_EQ(GetText(server.LocationText), long_text.substr(0, 127));
  EXPECT_EQ(server.LocationText[127], u'\0');
  // Eight units leave room for seven letters.
  PutText(server.ShortCode, L"ABCDEFGHIJ");
  EXPECT_EQ(GetText(server.ShortCode), L"ABCDEFG");

  // A character outside the basic plane takes two units and is never split.
  char16_t small[4];
  // Four units hold three plus the terminator. "ab" and the pair would need four, so the whole
  // pair is dropped; "a" and the pair need three and fit.
  PutText(small, L"ab\U0001F600");
  EXPECT_EQ(GetText(small), L"ab");
  PutText(small, L"a\U0001F600");
  EXPECT_EQ(GetText(small), L"a\U0001F600");

  char guid[40];
  PutNarrowText(guid, std::string(60, 'g'));
  EXPECT_EQ(GetNarrowText(guid), std::string(39, 'g'));
}

TEST(Records, ReadingAnUnterminatedArrayStaysInsideIt) {
  // The second array has non-zero units right behind the first. A reader that ran past the end
  // would return "abcdXY".
  struct {
    char16_t field[4] = {u'a', u'b', u'c', u'd'};
    char16_t after[4] = {u'X', u'Y', 0, 0};
  } adjacent;
  EXPECT_EQ(GetText(adjacent.field), L"abcd");
  struct {
    char field[3] = {'a', 'b', 'c'};
    char after[3] = {'X', 0, 0};
  } narrow;
  EXPECT_EQ(GetNarrowText(narrow.field), "abc");
}

TEST(Records, NotifyEndpointNameFitsItsBufferOrIsRefused) {
  // Four digits are the most the name takes, so 9999 is the last number that gets one; larger
  // numbers give no value instead of a shortened name, which could belong to another number.
  EXPECT_EQ(ClientNotifyEndpointName(0), L"VeilpathStandaloneEndpoint_0");
  EXPECT_EQ(ClientNotifyEndpointName(9999), L"VeilpathStandaloneEndpoint_9999");
  EXPECT_FALSE(ClientNotifyEndpointName(10000).has_value());
  EXPECT_FALSE(ClientNotifyEndpointName(0xFFFFFFFF).has_value());
}

}  // namespace
}  // namespace ipc
