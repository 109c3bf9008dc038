#include "service/host/command/wire_conversion.h"

namespace Veilpath {

ipc::ServerWireRecord ToWire(const ServerEntry& entry) {
  auto record = ipc::ZeroRecord<ipc::ServerWireRecord>();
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
  return record;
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
  entry.Flag = record.ServerFlag != 0;
  return entry;
}

ipc::ServiceStatusRecord BuildServiceStatusRecord(const ServiceStatus& status) {
  auto record = ipc::ZeroRecord<ipc::ServiceStatusRecord>();
  record.State = static_cast<ipc::Enum16>(status.State);
  record.CurrentServer = ToWire(status.CurrentServer);
  record.Error = static_cast<ipc::Enum16>(status.Error);
  ipc::PutText(record.ConnectedAddress, status.ConnectedAddress);
  record.StatusTimeStamp = status.StatusTimeStamp;
  record.ServerCount = static_cast<std::int32_t>(status.Servers.size());
  record.OnUnsecuredWifi = status.OnUnsecuredWifi ? 1 : 0;
  ipc::PutNarrowText(record.ClientGuid, status.Identity.ClientGuid);
  return record;
}

}  // namespace Veilpath
