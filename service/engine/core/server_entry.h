#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace Veilpath {

struct ServerPort {
  std::int32_t Port = 0;
  bool Tcp = false;

  bool operator==(const ServerPort&) const = default;
};

// One server or location. Element 0 of a server list is the optimal
// location (Id 0). A default entry is the empty entry: Id -1, group "global".
struct ServerEntry {
  std::wstring Name;              // host name up to its first "."
  std::wstring DisplayName;       // location text up to its last ","
  std::wstring LocationText;      // as the back end sent it
  std::wstring HostName;          // given to OpenVPN
  std::int64_t LastPingTime = 0;  // time_t of the last successful ping; 0 when none
  std::int32_t PingMs = 0;        // -1: every echo failed; 0: never pinged
  std::vector<ServerPort> Ports;
  std::int32_t Id = -1;
  std::wstring Group = L"global";
  std::wstring Code;
  bool Flag = false;
  std::int64_t Expiry = 0;  // time_t; only in a resolved optimal entry

  bool operator==(const ServerEntry&) const = default;
};

using ServerList = std::vector<ServerEntry>;

}  // namespace Veilpath
