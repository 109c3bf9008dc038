/*
 * Copies server entries and the service status field by field between the engine's types and the
 * wire records. PutEntry does the writing for single entries and for lists, and the status record
 * embeds one entry made the same way. FromWire has to mirror PutEntry, including the pairs whose
 * names differ: Group travels as ExtraText and Code as ShortCode.
 */
#include "service/host/command/wire_conversion.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace Veilpath {

namespace {

// Each text fills its whole array; with the numbers and the padding that is
// every byte of the record.
void PutEntry(const ServerEntry& entry, ipc::ServerWireRecord& record) {
  ipc::PutText(record.Name, entry.Name);
  ipc::PutText(record.LocationText, entry.LocationText);
  ipc::PutText(record.DisplayName, entry.DisplayName);
  ipc::PutText(record.HostName, entry.HostName);
  record.LastPingTime = entry.LastPingTime;
  record.PingMs = entry.PingMs;
  record.ServerId = entry.Id;
  ipc::PutText(record.ExtraText, entry.Group);
  ipc::PutText(record.ShortCode, entry.Code);
  record.ServerFlag = entry.Flag ? 1 : 0;
  // The padding is part of the record's bytes, so it is cleared too and carries no leftover
  // memory.
  std::fill(std::begin(record.Padding), std::end(record.Padding), std::uint8_t{0});
}

}  // namespace

ipc::ServerWireRecord ToWire(const ServerEntry& entry) {
  // Has no initialiser and relies on PutEntry to fill it; a field added to the record must be
  // written there as well.
  ipc::ServerWireRecord record;
  PutEntry(entry, record);
  return record;
}

std::vector<ipc::ServerWireRecord> ToWire(const ServerList& servers) {
  // Sized once, each record written in its place.
  std::vector<ipc::ServerWireRecord> records(servers.size());
  for (std::size_t i = 0; i < servers.size(); ++i) PutEntry(servers[i], records[i]);
  return records;
}

ServerEntry FromWire(const ipc::ServerWireRecord& record) {
  ServerEntry entry;
  entry.Name = ipc::GetText(record.Name);
  entry.LocationText = ipc::GetText(record.LocationText);
  entry.DisplayName = ipc::GetText(record.DisplayName);
  entry.HostName = ipc::GetText(record.HostName);
  entry.LastPingTime = record.LastPingTime;
  entry.PingMs = record.PingMs;
  entry.Id = record.ServerId;
  entry.Group = ipc::GetText(record.ExtraText);
  entry.Code = ipc::GetText(record.ShortCode);
  // PutEntry writes 1 or 0, but any nonzero value is read as true.
  entry.Flag = record.ServerFlag != 0;
  return entry;
}

ipc::ServiceStatusRecord BuildServiceStatusRecord(const ServiceStatus& status) {
  // Starts from zero so that whatever is not assigned below, such as the reserved block, goes out
  // as zero.
  auto record = ipc::ZeroRecord<ipc::ServiceStatusRecord>();
  // The engine's enum number goes out as it is, so renumbering that enum changes what the client
  // receives.
  record.State = static_cast<ipc::Enum16>(status.State);
  record.CurrentServer = ToWire(status.CurrentServer);
  record.Error = static_cast<ipc::Enum16>(status.Error);
  ipc::PutText(record.ConnectedAddress, status.ConnectedAddress);
  record.StatusTimeStamp = status.StatusTimeStamp;
  // Only the number of servers is sent here, not the list itself.
  record.ServerCount = static_cast<std::int32_t>(status.Servers.size());
  record.OnUnsecuredWifi = status.OnUnsecuredWifi ? 1 : 0;
  ipc::PutNarrowText(record.ClientGuid, status.Identity.ClientGuid);
  return record;
}

}  // namespace Veilpath
