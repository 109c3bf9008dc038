#pragma once

#include "ipc/command_interface.h"
#include "service/host/command/desktop_shortcut.h"
#include "service/host/command/engine_slot.h"
#include "service/host/environment/host_paths.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace Veilpath {

struct CommandProcedureSettings {
  // The caller's desktop folder, by its uid; none when it has none. Looked up
  // with the caller's file identity.
  std::function<std::optional<std::filesystem::path>(uid_t uid)> DesktopFolderOf = UserDesktopFolder;
  // How long a status, count or list call waits behind another procedure
  // (or the stop) before it reads the status anyway.
  std::chrono::milliseconds StatusWaitBound{2000};
};

// What each procedure of the command interface does with the engine and the
// settings: the engine test (21), the RPC-call mutex, the engine call.
class CommandProcedures final : public ipc::ServiceCommandRoutines {
 public:
  CommandProcedures(EngineSlot& slot, HostPaths paths, CommandProcedureSettings settings);

  std::uint32_t SvcWriteUserSetting(std::wstring_view section, std::wstring_view key, std::wstring_view value) override;
  std::uint32_t SvcSetDesktopShortcut(const platform::rpc::PeerCredentials& caller, bool create) override;
  std::uint32_t SvcRequestStatusRefresh() override;
  std::uint32_t SvcReloadBackendSettings() override;
  std::uint32_t SvcPingServer(const ipc::ServerWireRecord& server, ipc::Enum16 mode) override;
  std::uint32_t SvcPingServers(std::span<const ipc::ServerWireRecord> servers, ipc::Enum16 mode) override;
  std::uint32_t SvcConnectToServer(std::int32_t server_id) override;
  std::uint32_t SvcConnectToOptimalLocation() override;
  std::uint32_t SvcDisconnectFromServer() override;
  std::uint32_t SvcGetServerCount(std::int32_t& count) override;
  std::uint32_t SvcGetServerList(std::int32_t count, ipc::ServerRecords& servers, std::int32_t& written) override;
  std::uint32_t SvcGetServiceStatus(ipc::ServiceStatusRecord& status) override;
  std::uint32_t SvcRefreshStatusIfIdle() override;
  std::uint32_t SvcRequestOptimalLocationRefresh() override;

 private:
  EngineSlot& slot_;
  const HostPaths paths_;
  const CommandProcedureSettings settings_;
};

}  // namespace Veilpath
