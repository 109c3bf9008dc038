#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

// The fixed records both interfaces carry, as exact bytes: the service and
// the client copy them to and from the wire unchanged, so every size and
// offset below is part of the interface. Texts are UTF-16, terminated inside
// their array and zero after the terminator.
namespace ipc {

static_assert(std::endian::native == std::endian::little, "records travel in the host's byte order");

// An enumeration value as the interfaces carry it: 4 bytes in memory, 16 bits
// on the wire, and only 0..32767.
using Enum16 = std::int32_t;
inline constexpr Enum16 kEnum16Max = 32767;
constexpr bool IsEnum16(std::int64_t value) { return value >= 0 && value <= kEnum16Max; }

// One server or location.
struct alignas(8) ServerWireRecord {
  char16_t Name[128];
  char16_t LocationText[128];
  char16_t DisplayName[128];
  char16_t HostName[128];
  std::int64_t LastPingTime;  // seconds since 1970 of the last successful ping
  std::int32_t PingMs;        // -1 when every echo failed
  std::int32_t ServerId;      // 0: the optimal location
  char16_t ExtraText[128];    // the entry's group, passed through
  char16_t ShortCode[8];      // the entry's code, passed through
  char ServerFlag;            // boolean: non-zero is true
  std::uint8_t Padding[7];
};

static_assert(sizeof(ServerWireRecord) == 1320);
static_assert(alignof(ServerWireRecord) == 8);
static_assert(offsetof(ServerWireRecord, Name) == 0);
static_assert(offsetof(ServerWireRecord, LocationText) == 256);
static_assert(offsetof(ServerWireRecord, DisplayName) == 512);
static_assert(offsetof(ServerWireRecord, HostName) == 768);
static_assert(offsetof(ServerWireRecord, LastPingTime) == 1024);
static_assert(offsetof(ServerWireRecord, PingMs) == 1032);
static_assert(offsetof(ServerWireRecord, ServerId) == 1036);
static_assert(offsetof(ServerWireRecord, ExtraText) == 1040);
static_assert(offsetof(ServerWireRecord, ShortCode) == 1296);
static_assert(offsetof(ServerWireRecord, ServerFlag) == 1312);

// Kept in the layout by both programs; the service sends it zero.
struct StatusReservedBlock {
  std::uint8_t Bytes[328];
};

// A snapshot of the service status.
struct alignas(8) ServiceStatusRecord {
  Enum16 State;  // VpnState
  std::uint8_t Padding1[4];
  ServerWireRecord CurrentServer;  // of the current or last connection
  Enum16 Error;                    // VpnError
  char16_t ConnectedAddress[42];   // the peer address while connected
  std::int64_t StatusTimeStamp;
  StatusReservedBlock Reserved;
  std::int32_t ServerCount;  // entries in the server list
  char OnUnsecuredWifi;      // boolean
  char ClientGuid[40];       // narrow text, terminated
  std::uint8_t Padding2[3];
};

static_assert(sizeof(ServiceStatusRecord) == 1800);
static_assert(alignof(ServiceStatusRecord) == 8);
static_assert(offsetof(ServiceStatusRecord, State) == 0);
static_assert(offsetof(ServiceStatusRecord, CurrentServer) == 8);
static_assert(offsetof(ServiceStatusRecord, Error) == 1328);
static_assert(offsetof(ServiceStatusRecord, ConnectedAddress) == 1332);
static_assert(offsetof(ServiceStatusRecord, StatusTimeStamp) == 1416);
static_assert(offsetof(ServiceStatusRecord, Reserved) == 1424);
static_assert(offsetof(ServiceStatusRecord, ServerCount) == 1752);
static_assert(offsetof(ServiceStatusRecord, OnUnsecuredWifi) == 1756);
static_assert(offsetof(ServiceStatusRecord, ClientGuid) == 1757);

// Five enumeration values; the service never sends it.
struct StateNotice {
  Enum16 Values[5];
};

static_assert(sizeof(StateNotice) == 20);
static_assert(offsetof(StateNotice, Values) == 0);

// A record with every byte zero (the state a receiver's array starts in).
template <typename Record>
Record ZeroRecord() {
  static_assert(std::is_trivially_copyable_v<Record>);
  Record record;
  std::memset(&record, 0, sizeof(record));
  return record;
}

template <typename Record>
std::span<const std::uint8_t, sizeof(Record)> RecordBytes(const Record& record) {
  static_assert(std::is_trivially_copyable_v<Record>);
  return std::span<const std::uint8_t, sizeof(Record)>(reinterpret_cast<const std::uint8_t*>(&record), sizeof(Record));
}

// The bytes of an array of records, to send it or to receive into it as it is.
template <typename Record>
std::span<const std::uint8_t> ArrayBytes(std::span<const Record> records) {
  static_assert(std::is_trivially_copyable_v<Record>);
  return {reinterpret_cast<const std::uint8_t*>(records.data()), records.size_bytes()};
}
template <typename Record>
std::span<std::uint8_t> WritableArrayBytes(std::span<Record> records) {
  static_assert(std::is_trivially_copyable_v<Record>);
  return {reinterpret_cast<std::uint8_t*>(records.data()), records.size_bytes()};
}

template <typename Record>
Record RecordFromBytes(std::span<const std::uint8_t, sizeof(Record)> bytes) {
  Record record = ZeroRecord<Record>();
  std::memcpy(&record, bytes.data(), sizeof(Record));
  return record;
}

// True when every enumeration of the record lies in 0..32767.
bool HasEnum16Values(const ServiceStatusRecord& record);
bool HasEnum16Values(const StateNotice& notice);

// Wide text as UTF-16 units and back (a lone surrogate reads as U+FFFD).
std::u16string Utf16FromWide(std::wstring_view text);
std::wstring WideFromUtf16(std::u16string_view text);

// Wide text into a UTF-16 array: cut to the array's size less one unit (a
// character that would not fit whole is left out), terminated, zero after.
void PutText(std::span<char16_t> field, std::wstring_view text);
// The text up to its terminator, never beyond the array.
std::wstring GetText(std::span<const char16_t> field);
// Narrow text into a byte array: cut to its size less one byte, terminated, zero after.
void PutNarrowText(std::span<char> field, std::string_view text);
std::string GetNarrowText(std::span<const char> field);

}  // namespace ipc
