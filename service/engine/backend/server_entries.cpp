/*
 * Turns the back end's server messages into the engine's own entries. BuildServerList converts
 * each message through EntryFrom, which checks the host and ports and cleans the texts, and then
 * derives both names from the fields kept. A bad host costs the whole entry, a bad port only
 * itself.
 */
#include "service/engine/backend/server_entries.h"

#include "generated/quorvvpnwindowslayer.pb.h"
#include "service/engine/backend/backend_text.h"
#include "service/engine/common/log_line.h"
#include "service/engine/common/text_conversion.h"

#include <optional>

namespace Veilpath {
namespace {

namespace layer = com::quorv::vpn::layer::proto;
namespace windows = com::quorv::vpn::windows::proto;

std::wstring CleanField(const std::string& bytes) { return CleanBackendText(WidenBytes(bytes)); }

std::optional<ServerEntry> EntryFrom(const layer::KWserver& server) {
  ServerEntry entry;
  entry.Id = LowIdBits(server.id());
  // The host is checked as received and not cleaned first, so a name with control characters is
  // judged with them still in it.
  entry.HostName = WidenBytes(server.host());
  if (!IsValidHostName(entry.HostName)) {
    LogLine() << L"server list: entry " << entry.Id << L" left out, its host is not a valid host name" << LogEnd;
    return std::nullopt;
  }
  entry.LocationText = CleanField(server.location());
  entry.Code = CleanField(server.code());
  if (server.has_group()) entry.Group = CleanField(server.group());
  entry.Flag = server.flag();
  // The back end sends one TCP flag per server, which is copied to each of its ports.
  const bool tcp = server.GetExtension(windows::tcp);
  const int port_count = server.ExtensionSize(windows::ports);
  for (int i = 0; i < port_count; ++i) {
    const std::int32_t port = server.GetExtension(windows::ports, i);
    if (!IsValidPort(port)) {
      LogLine() << L"server list: port " << port << L" of entry " << entry.Id << L" left out, it is out of range"
                << LogEnd;
      // The entry stays in the list even if no port is left.
      continue;
    }
    entry.Ports.push_back({.Port = port, .Tcp = tcp});
  }
  return entry;
}

}  // namespace

std::int32_t LowIdBits(std::int64_t id) {
  // Goes through unsigned types so that the upper bits are simply cut off: 4294967298, which is
  // 2^32 + 2, gives 2, and -1 stays -1.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(id)));
}

// Without a dot, find returns npos and substr then takes the whole host.
std::wstring NameFromHost(const std::wstring& host) { return host.substr(0, host.find(L'.')); }

std::wstring DisplayNameFromLocation(const std::wstring& location, std::int32_t id) {
  // Searches from the end, so "Paris, North, 2" becomes "Paris, North".
  const auto comma = location.rfind(L',');
  if (id == 0 || comma == std::wstring::npos) return location;
  return location.substr(0, comma);
}

ServerList BuildServerList(const google::protobuf::RepeatedPtrField<layer::KWserver>& servers) {
  ServerList list;
  list.reserve(static_cast<std::size_t>(servers.size()));
  for (const auto& server : servers) {
    if (auto entry = EntryFrom(server)) list.push_back(std::move(*entry));
  }
  for (auto& entry : list) {
    entry.Name = NameFromHost(entry.HostName);
    entry.DisplayName = DisplayNameFromLocation(entry.LocationText, entry.Id);
  }
  return list;
}

}  // namespace Veilpath
