#pragma once

#include "ipc/records.h"
#include "platform/rpc/dispatcher.h"
#include "platform/rpc/frame.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

// ServiceCommandInterface: the service's command interface, which the client
// calls. This is its one definition; the service serves it through
// ServiceCommandInterface(routines), the client calls it through the stubs of
// command_client.h. README.md beside this file tells what each procedure does.
namespace ipc {

inline const platform::rpc::InterfaceId kServiceCommandInterfaceId{
    {0xfa, 0xcb, 0x90, 0x16, 0x07, 0x68, 0x4a, 0x79, 0x87, 0x51, 0xb7, 0xf7, 0x15, 0x9a, 0x5c, 0xa7}, 1, 0};

inline constexpr std::string_view kServiceCommandEndpoint = "TunnelHostEndpoint";

// The service's socket: the endpoint name in the run folder.
std::filesystem::path ServiceCommandEndpointPath();

// Procedure numbers; 14, 16 and 17 are reserved and never served.
enum class ServiceCommand : std::uint32_t {
  SvcOpenSession = 0,
  SvcCloseSession = 1,
  SvcWriteUserSetting = 2,
  SvcSetDesktopShortcut = 3,
  SvcRequestStatusRefresh = 4,
  SvcReloadBackendSettings = 5,
  SvcPingServer = 6,
  SvcPingServers = 7,
  SvcConnectToServer = 8,
  SvcConnectToOptimalLocation = 9,
  SvcDisconnectFromServer = 10,
  SvcGetServerCount = 11,
  SvcGetServerList = 12,
  SvcGetServiceStatus = 13,
  SvcRefreshStatusIfIdle = 15,
  SvcRequestOptimalLocationRefresh = 18,
};

// Results of the procedures from 2 on (procedure 5 returns the download's code).
namespace ReturnCode {
inline constexpr std::uint32_t kSuccess = 0;               // ERROR_SUCCESS
inline constexpr std::uint32_t kAccessDenied = 5;          // ERROR_ACCESS_DENIED: a setting callers may not write
inline constexpr std::uint32_t kNotReady = 21;             // ERROR_NOT_READY: no engine
inline constexpr std::uint32_t kInvalidParameter = 87;     // ERROR_INVALID_PARAMETER
inline constexpr std::uint32_t kInsufficientBuffer = 122;  // ERROR_INSUFFICIENT_BUFFER
inline constexpr std::uint32_t kUnidentifiedError = 1287;  // ERROR_UNIDENTIFIED_ERROR: the engine refused or failed
}  // namespace ReturnCode

// The most records one array may hold (server list and ping list); a larger
// count is refused with 87, so that no caller makes the service allocate more.
inline constexpr std::int32_t kMaxServerRecords = 4096;
// The longest section, key or value of procedure 2, in UTF-16 units.
inline constexpr std::size_t kMaxSettingTextUnits = 1024;

// The records of a list reply. Shared and never changed: the service may
// send the same records to every caller.
using ServerRecords = std::shared_ptr<const std::vector<ServerWireRecord>>;

// The service's side: one routine per procedure from 2 on (0 and 1 only open
// and close the session and are the stub's own). Routines may run on several
// runtime threads at once.
class ServiceCommandRoutines {
 public:
  virtual ~ServiceCommandRoutines() = default;

  virtual std::uint32_t SvcWriteUserSetting(std::wstring_view section, std::wstring_view key,
                                            std::wstring_view value) = 0;
  // The caller's desktop is the one its uid owns.
  virtual std::uint32_t SvcSetDesktopShortcut(const platform::rpc::PeerCredentials& caller, bool create) = 0;
  virtual std::uint32_t SvcRequestStatusRefresh() = 0;
  virtual std::uint32_t SvcReloadBackendSettings() = 0;
  virtual std::uint32_t SvcPingServer(const ServerWireRecord& server, Enum16 mode) = 0;
  // `servers` holds max(count, 0) records.
  virtual std::uint32_t SvcPingServers(std::span<const ServerWireRecord> servers, Enum16 mode) = 0;
  virtual std::uint32_t SvcConnectToServer(std::int32_t server_id) = 0;
  virtual std::uint32_t SvcConnectToOptimalLocation() = 0;
  virtual std::uint32_t SvcDisconnectFromServer() = 0;
  virtual std::uint32_t SvcGetServerCount(std::int32_t& count) = 0;
  // `count` is the size of the caller's array (0 to 4096). With 0 the routine
  // hands over the list's records in `servers` (at most `count`); only they
  // travel, sent from where they lie, and the client stub zeroes the rest of
  // its array. `written` goes back with results 0 and 122.
  virtual std::uint32_t SvcGetServerList(std::int32_t count, ServerRecords& servers, std::int32_t& written) = 0;
  virtual std::uint32_t SvcGetServiceStatus(ServiceStatusRecord& status) = 0;
  virtual std::uint32_t SvcRefreshStatusIfIdle() = 0;
  virtual std::uint32_t SvcRequestOptimalLocationRefresh() = 0;
};

// The server stubs: decode each call, run its routine, encode the out
// parameters. A payload that does not decode faults with kBadStubData, an
// enum16 out of range with kEnumValueOutOfRange.
platform::rpc::Interface ServiceCommandInterface(ServiceCommandRoutines& routines);

// The largest reply of procedure 12 for an array of `count` records.
std::size_t ServerListReplySize(std::int32_t count);

}  // namespace ipc
