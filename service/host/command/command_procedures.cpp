/*
 * Carries out the client's commands and answers each with a return code. The procedures hand a
 * lambda to the EngineSlot, which sets the conditions it runs under: Serialised for user settings
 * and the shortcut, WithRuntime for engine commands, and ReadStatus, with a bounded wait, for
 * status data. Accepted turns a bool into kSuccess or kUnidentifiedError, so for connect,
 * disconnect and ping the code tells no more than the bool that came back.
 */
#include "service/host/command/command_procedures.h"

#include "platform/os/thread_file_identity.h"
#include "service/host/command/desktop_shortcut.h"
#include "service/host/command/user_setting_policy.h"
#include "service/host/command/wire_conversion.h"

#include <future>
#include <utility>

namespace Veilpath {
namespace {

namespace Code = ipc::ReturnCode;

std::uint32_t Accepted(bool accepted) { return accepted ? Code::kSuccess : Code::kUnidentifiedError; }

// Takes a pointer to an EventBlock getter, so one helper serves both refresh events. A null event
// is skipped and still gives kSuccess.
std::uint32_t SetEvent(EngineRuntime& runtime, const EventBlock::EventPtr& (EventBlock::*event)() const) {
  if (const auto& chosen = (runtime.engine().Events().*event)()) chosen->Set();
  return Code::kSuccess;
}

}  // namespace

CommandProcedures::CommandProcedures(EngineSlot& slot, HostPaths paths, CommandProcedureSettings settings)
    : slot_(slot), paths_(std::move(paths)), settings_(std::move(settings)) {}

std::uint32_t CommandProcedures::SvcWriteUserSetting(std::wstring_view section, std::wstring_view key,
                                                     std::wstring_view value) {
  return slot_.Serialised([&] {
    // The name is checked before the value, so a key that clients may not write gives
    // kAccessDenied whatever value comes with it. Nothing is written until both checks pass.
    if (!IsClientWritableSetting(section, key)) return Code::kAccessDenied;
    if (!IsStorableSettingValue(value)) return Code::kInvalidParameter;
    return Accepted(paths_.WriteUserIniValue(section, key, value));
  });
}

std::uint32_t CommandProcedures::SvcSetDesktopShortcut(const platform::rpc::PeerCredentials& caller, bool create) {
  return slot_.Serialised([&] {
    std::wstring program_folder;
    // Read before the identity switch, so this lookup still runs as the service.
    paths_.properties().Get(PropertyUri::kProgramFolder, program_folder);
    // From here on every file step (the user's own dirs file too) is the
    // caller's: the service reaches nothing the caller could not.
    const platform::os::ThreadFileIdentity as_caller(caller.uid, caller.gid);
    // Without an active switch the file work would run with the service's own rights, so it stops
    // here. The object stays in scope until the lambda returns and so covers the shortcut update
    // as well.
    if (!as_caller.active()) return Code::kUnidentifiedError;
    const auto desktop = settings_.DesktopFolderOf ? settings_.DesktopFolderOf(caller.uid) : std::nullopt;
    return Accepted(UpdateDesktopShortcut(create, program_folder, desktop, caller.uid));
  });
}

std::uint32_t CommandProcedures::SvcRequestStatusRefresh() {
  return slot_.WithRuntime([](EngineRuntime& runtime) { return SetEvent(runtime, &EventBlock::RefreshStatusNow); });
}

std::uint32_t CommandProcedures::SvcReloadBackendSettings() {
  std::shared_future<std::uint32_t> download;
  // The lambda just starts the download and passes the shared future out by reference, so the slot
  // is left before any waiting begins.
  const std::uint32_t started = slot_.WithRuntime([&download](EngineRuntime& runtime) {
    download = runtime.engine().ReloadBackendSettings();
    return download.valid() ? Code::kSuccess : Code::kUnidentifiedError;
  });
  // Waited for without the RPC-call mutex: a stop, a disconnect or a status
  // read never waits behind the network, and a stop ends the download at once.
  return download.valid() ? download.get() : started;
}

std::uint32_t CommandProcedures::SvcPingServer(const ipc::ServerWireRecord& server, ipc::Enum16 mode) {
  const ServerEntry entry = FromWire(server);
  return slot_.WithRuntime(
      [&](EngineRuntime& runtime) { return Accepted(runtime.PingServer(entry, static_cast<PingMode>(mode))); });
}

std::uint32_t CommandProcedures::SvcPingServers(std::span<const ipc::ServerWireRecord> servers, ipc::Enum16 mode) {
  // The list is built before entering the slot and moved into the runtime, so converting a long
  // list does not lengthen the time spent inside.
  ServerList list;
  for (const auto& server : servers) list.push_back(FromWire(server));
  return slot_.WithRuntime([&](EngineRuntime& runtime) {
    return Accepted(runtime.PingServers(std::move(list), static_cast<PingMode>(mode)));
  });
}

std::uint32_t CommandProcedures::SvcConnectToServer(std::int32_t server_id) {
  return slot_.WithRuntime([&](EngineRuntime& runtime) {
    IOpenVpnStackProvider* connection = runtime.engine().Connection();
    // A null connection counts as a refusal: && keeps it from being called, and Accepted(false)
    // gives kUnidentifiedError.
    return Accepted(connection != nullptr && connection->BeginConnectToServer(server_id));
  });
}

// Takes the same path as a chosen server, with 0 in place of a server's id.
std::uint32_t CommandProcedures::SvcConnectToOptimalLocation() { return SvcConnectToServer(0); }

std::uint32_t CommandProcedures::SvcDisconnectFromServer() {
  return slot_.WithRuntime([](EngineRuntime& runtime) {
    IOpenVpnStackProvider* connection = runtime.engine().Connection();
    return Accepted(connection != nullptr && connection->BeginDisconnectFromServer());
  });
}

std::uint32_t CommandProcedures::SvcGetServerCount(std::int32_t& count) {
  return slot_.ReadStatus(settings_.StatusWaitBound, [&](const ServiceStatus& status) {
    // Written just inside the lambda, so the caller's value stays as it was if the lambda does not
    // run.
    count = static_cast<std::int32_t>(status.Servers.size());
    return Code::kSuccess;
  });
}

std::uint32_t CommandProcedures::SvcGetServerList(std::int32_t count, ipc::ServerRecords& servers,
                                                  std::int32_t& written) {
  // The engine test comes before the count.
  return slot_.ReadStatus(settings_.StatusWaitBound, [&](const ServiceStatus& status) {
    // Turning away zero and negative counts here also keeps the cast below from making a huge size
    // out of -1.
    if (count <= 0) return Code::kInvalidParameter;
    // Set before the size test so that a caller with too little room learns what it needs: 300
    // servers against a count of 200 give kInsufficientBuffer with `written` at 300.
    written = static_cast<std::int32_t>(status.Servers.size());
    if (status.Servers.size() > static_cast<std::size_t>(count)) return Code::kInsufficientBuffer;
    // Made once per list and sent from there to every caller.
    servers = status.Servers.Derived<std::vector<ipc::ServerWireRecord>>(
        [](const ServerList& entries) { return ToWire(entries); });
    return Code::kSuccess;
  });
}

std::uint32_t CommandProcedures::SvcGetServiceStatus(ipc::ServiceStatusRecord& status) {
  return slot_.ReadStatus(settings_.StatusWaitBound, [&](const ServiceStatus& copy) {
    status = BuildServiceStatusRecord(copy);
    return Code::kSuccess;
  });
}

std::uint32_t CommandProcedures::SvcRefreshStatusIfIdle() {
  return slot_.WithRuntime([](EngineRuntime& runtime) {
    runtime.RefreshStatusIfIdle();
    return Code::kSuccess;
  });
}

std::uint32_t CommandProcedures::SvcRequestOptimalLocationRefresh() {
  return slot_.WithRuntime(
      [](EngineRuntime& runtime) { return SetEvent(runtime, &EventBlock::RefreshOptimalLocationEvent); });
}

}  // namespace Veilpath
