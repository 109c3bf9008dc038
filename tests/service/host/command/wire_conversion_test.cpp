/*
 * Checks the conversion between the in-memory server and status types and the fixed-size records
 * sent over the interface. Texts too long for their array are cut on the way out, and reading back
 * stops at the array's end even without a terminator. Fields the record does not carry come back
 * at their defaults.
 */
#include "service/host/command/wire_conversion.h"

#include <gtest/gtest.h>

namespace Veilpath::testing {
namespace {

// LocationText and Code are longer than their arrays, and Ports and Expiry are set so that their
// loss shows.
ServerEntry Sample() {
  ServerEntry entry;
  entry.Name = L"de1";
  entry.DisplayName = L"Frankfurt";
  entry.LocationText = std::wstring(200, L'L');
  entry.HostName = L"de1.example";
  entry.LastPingTime = 1700000000;
  entry.PingMs = -1;
  entry.Ports = {{1194, false}};
  entry.Id = 17;
  entry.Group = L"premium";
  entry.Code = L"DEUTSCHLAND";
  entry.Flag = true;
  entry.Expiry = 99;
  return entry;
}

TEST(WireConversion, EntryTravelsWithItsTextsCut) {
  const auto record = ToWire(Sample());
  EXPECT_EQ(ipc::GetText(record.LocationText), std::wstring(127, L'L'));
  // The array holds 8 characters, one of them the terminator: the 11 of "DEUTSCHLAND" become 7.
  EXPECT_EQ(ipc::GetText(record.ShortCode), L"DEUTSCH");
  EXPECT_EQ(record.ServerFlag, 1);

  // The expected value is the sample minus what the trip loses: the cut tails, the ports and the
  // expiry.
  ServerEntry expected = Sample();
  expected.LocationText.resize(127);
  expected.Code.resize(7);
  expected.Ports.clear();
  expected.Expiry = 0;
  EXPECT_EQ(FromWire(record), expected);
}

TEST(WireConversion, FromWireStaysInsideUnterminatedArraysAndTakesAnyFlagByte) {
  auto record = ipc::ZeroRecord<ipc::ServerWireRecord>();
  std::fill(std::begin(record.Name), std::end(record.Name), u'n');
  std::fill(std::begin(record.ShortCode), std::end(record.ShortCode), u'c');
  std::fill(std::begin(record.ExtraText), std::end(record.ExtraText), u'e');
  // Where char is signed this byte is negative; it still has to read as true.
  record.ServerFlag = static_cast<char>(0x80);
  const auto entry = FromWire(record);
  EXPECT_EQ(entry.Name, std::wstring(128, L'n'));
  EXPECT_EQ(entry.Code, std::wstring(8, L'c')) << "never into the flag byte that follows";
  EXPECT_EQ(entry.Group, std::wstring(128, L'e'));
  EXPECT_TRUE(entry.Flag);
}

// Oversized texts again leave room for the terminator: 60 characters become 41 in the address, 50
// become 39 in the identifier.
TEST(WireConversion, StatusRecordCutsItsTextsAndKeepsTheReservedBlockZero) {
  ServiceStatus status;
  status.State = VpnState::StateConnected;
  status.Error = VpnError::ErrorDnsNotSetCorrectly;
  status.CurrentServer = Sample();
  status.Servers = {ServerEntry{}, Sample()};
  status.OnUnsecuredWifi = true;
  status.StatusTimeStamp = 1700000001;
  status.ConnectedAddress = std::wstring(60, L'a');
  status.Identity.ClientGuid = std::string(50, 'g');
  const auto record = BuildServiceStatusRecord(status);
  EXPECT_EQ(record.State, 3);
  EXPECT_EQ(record.Error, 28);
  EXPECT_EQ(ipc::GetText(record.CurrentServer.HostName), L"de1.example");
  EXPECT_EQ(ipc::GetText(record.ConnectedAddress), std::wstring(41, L'a'));
  EXPECT_EQ(ipc::GetNarrowText(record.ClientGuid), std::string(39, 'g'));
  EXPECT_EQ(record.StatusTimeStamp, 1700000001);
  EXPECT_EQ(record.ServerCount, 2);
  EXPECT_EQ(record.OnUnsecuredWifi, 1);
  for (const auto byte : record.Reserved.Bytes) ASSERT_EQ(byte, 0);
}

}  // namespace
}  // namespace Veilpath::testing
