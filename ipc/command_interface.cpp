/*
 * Builds the table through which remote callers reach the service's routines. A call arrives as a
 * byte payload; its entry reads the arguments in a fixed order, runs one routine of
 * ServiceCommandRoutines and packs the result code, with out parameters where that result carries
 * them, into a Reply. Opening a session is the one entry that needs no context; the others require
 * it, so a caller has to open first. Input that does not decode ends in a fault before the routine
 * runs, while a refused count comes back as an ordinary result code.
 */
#include "ipc/command_interface.h"

#include "ipc/stub_support.h"
#include "platform/os/system_paths.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

namespace ipc {
namespace {

using platform::rpc::CallContext;
using platform::rpc::ContextUse;
using platform::rpc::Procedure;
using platform::rpc::Reader;
using platform::rpc::Reply;
using platform::rpc::Writer;

constexpr std::size_t kRecordSize = sizeof(ServerWireRecord);
constexpr std::size_t kEnum16Size = 2;

using Body = std::function<Reply(CallContext& call, Reader& in)>;

// A procedure of an open session. `body` decodes the whole payload before it
// runs the routine; a payload above `max_payload` never reaches it.
Procedure SessionProcedure(ServiceCommand number, std::size_t max_payload, Body body) {
  return {static_cast<std::uint32_t>(number), ContextUse::kRequired, max_payload,
          [body = std::move(body)](CallContext& call, std::span<const std::uint8_t> payload) {
            // A new Reader for each call keeps the read position out of the table entry, which
            // several threads may be running at once.
            Reader in(payload);
            return body(call, in);
          }};
}

// A procedure without parameters (its payload limit is 0).
Procedure Plain(ServiceCommand number, std::function<std::uint32_t()> routine) {
  // With a limit of 0 there is nothing to decode, so the Reader goes unused and no end check is
  // needed.
  return SessionProcedure(number, 0, [routine = std::move(routine)](CallContext&, Reader&) {
    return Reply{routine(), {}};
  });
}

// max(count, 0) records; a count above the cap is answered with 87 by the caller.
std::vector<ServerWireRecord> ReadRecords(Reader& in, std::int32_t count) {
  std::vector<ServerWireRecord> records;
  // The vector grows as records decode and is not reserved from `count`: a count of 4096 with two
  // records behind it faults at the third read, having stored only two.
  for (std::int32_t i = 0; i < count; ++i) records.push_back(stub::ReadRecord<ServerWireRecord>(in));
  return records;
}

// Answers procedure 12 in two parts: `written` is encoded into the payload, and the records follow
// as a tail that is not copied here. The count fills the whole 4-byte payload limit, so no bytes
// can be left over to check for.
Reply ServerList(ServiceCommandRoutines& routines, Reader& in) {
  std::int32_t count = 0;
  stub::Require(in.I32(count));
  if (count > kMaxServerRecords || count < 0) return {ReturnCode::kInvalidParameter, {}};
  // Memory for the records the list holds, never for the caller's count.
  ServerRecords servers;
  std::int32_t written = 0;
  const std::uint32_t result = routines.SvcGetServerList(count, servers, written);
  const std::size_t records = servers ? servers->size() : 0;
  // The reply says how many records follow by `written` alone.
  if (result == ReturnCode::kSuccess &&
      (written < 0 || written > count || records != static_cast<std::size_t>(written))) {
    // A mismatch would make the client read the wrong number of records, so the call faults
    // instead. With count 10 and written 3, a null list counts as 0 records and faults; written 0
    // with a null list is fine.
    throw platform::rpc::RaisedFault(platform::rpc::Fault::kCallFailed);
  }
  Writer out;
  // Other results go back with an empty payload, so a reader must look at the result code before
  // it expects a number here.
  if (result == ReturnCode::kSuccess || result == ReturnCode::kInsufficientBuffer) out.I32(written);
  Reply reply{result, out.Take()};
  if (result == ReturnCode::kSuccess && records > 0) {
    // The records go out from where the routine keeps them.
    reply.tail.bytes = ArrayBytes(std::span<const ServerWireRecord>(*servers));
    // The bytes are taken before this move, which leaves `servers` null. Moving the shared pointer
    // does not move the vector, so the span stays valid for as long as the reply holds its owner.
    reply.tail.owner = std::move(servers);
  }
  return reply;
}

}  // namespace

std::filesystem::path ServiceCommandEndpointPath() {
  return platform::os::SystemPaths::RunFolder() / kServiceCommandEndpoint;
}

std::size_t ServerListReplySize(std::int32_t count) {
  // The 4 bytes are `written`. A count of -1 gives 4, and 5000 gives the size for 4096 records;
  // the service refuses both counts with a reply that has no payload, which fits either way.
  return 4 + static_cast<std::size_t>(std::clamp(count, 0, kMaxServerRecords)) * kRecordSize;
}

// The entries capture `routines` by reference, so that object must outlive the returned interface
// and whatever serves it. Each entry carries its own number, so the reserved numbers are simply
// left out.
platform::rpc::Interface ServiceCommandInterface(ServiceCommandRoutines& routines) {
  platform::rpc::Interface served{kServiceCommandInterfaceId, {}};
  auto& procedures = served.procedures;

  procedures.push_back({static_cast<std::uint32_t>(ServiceCommand::SvcOpenSession), ContextUse::kNone, 0,
                        [](CallContext& call, std::span<const std::uint8_t>) {
                          call.OpenContext();
                          return Reply{};
                        }});
  procedures.push_back({static_cast<std::uint32_t>(ServiceCommand::SvcCloseSession), ContextUse::kRequired, 0,
                        [](CallContext& call, std::span<const std::uint8_t>) {
                          call.CloseContext();
                          return Reply{};
                        }});
  procedures.push_back(SessionProcedure(ServiceCommand::SvcWriteUserSetting, 3 * stub::TextSize(kMaxSettingTextUnits),
                                        [&routines](CallContext&, Reader& in) {
                                          // Named locals fix the order in which the texts are
                                          // read. As arguments of one call the reads could run in
                                          // any order and swap section, key and value.
                                          const auto section = stub::ReadText(in, kMaxSettingTextUnits);
                                          const auto key = stub::ReadText(in, kMaxSettingTextUnits);
                                          const auto value = stub::ReadText(in, kMaxSettingTextUnits);
                                          stub::RequireEnd(in);
                                          return Reply{routines.SvcWriteUserSetting(section, key, value), {}};
                                        }));
  procedures.push_back(
      SessionProcedure(ServiceCommand::SvcSetDesktopShortcut, 1, [&routines](CallContext& call, Reader& in) {
        std::uint8_t create = 0;
        stub::Require(in.Bytes(std::span(&create, 1)));
        stub::RequireEnd(in);
        // The caller's identity comes from the call context and not from the payload, so a caller
        // cannot name another user. Any nonzero byte counts as true.
        return Reply{routines.SvcSetDesktopShortcut(call.peer(), create != 0), {}};
      }));
  procedures.push_back(
      Plain(ServiceCommand::SvcRequestStatusRefresh, [&routines] { return routines.SvcRequestStatusRefresh(); }));
  procedures.push_back(
      Plain(ServiceCommand::SvcReloadBackendSettings, [&routines] { return routines.SvcReloadBackendSettings(); }));
  procedures.push_back(
      SessionProcedure(ServiceCommand::SvcPingServer, kRecordSize + kEnum16Size, [&routines](CallContext&, Reader& in) {
        const auto server = stub::ReadRecord<ServerWireRecord>(in);
        const Enum16 mode = stub::ReadEnum16(in);
        stub::RequireEnd(in);
        return Reply{routines.SvcPingServer(server, mode), {}};
      }));
  procedures.push_back(SessionProcedure(ServiceCommand::SvcPingServers,
                                        4 + kMaxServerRecords * kRecordSize + kEnum16Size,
                                        [&routines](CallContext&, Reader& in) {
                                          std::int32_t count = 0;
                                          stub::Require(in.I32(count));
                                          // This has to come before the records are read. Unlike
                                          // the server list, a negative count is not refused here:
                                          // it reads as no records, so -1 must be followed by the
                                          // 2-byte mode alone, 6 bytes in all.
                                          if (count > kMaxServerRecords) {
                                            return Reply{ReturnCode::kInvalidParameter, {}};
                                          }
                                          const auto servers = ReadRecords(in, count);
                                          const Enum16 mode = stub::ReadEnum16(in);
                                          stub::RequireEnd(in);
                                          return Reply{routines.SvcPingServers(servers, mode), {}};
                                        }));
  procedures.push_back(SessionProcedure(ServiceCommand::SvcConnectToServer, 4, [&routines](CallContext&, Reader& in) {
    std::int32_t server_id = 0;
    stub::Require(in.I32(server_id));
    stub::RequireEnd(in);
    return Reply{routines.SvcConnectToServer(server_id), {}};
  }));
  procedures.push_back(Plain(ServiceCommand::SvcConnectToOptimalLocation,
                             [&routines] { return routines.SvcConnectToOptimalLocation(); }));
  procedures.push_back(
      Plain(ServiceCommand::SvcDisconnectFromServer, [&routines] { return routines.SvcDisconnectFromServer(); }));
  procedures.push_back(SessionProcedure(ServiceCommand::SvcGetServerCount, 0, [&routines](CallContext&, Reader&) {
    std::int32_t count = 0;
    const auto result = routines.SvcGetServerCount(count);
    Writer out;
    if (result == ReturnCode::kSuccess) out.I32(count);
    return Reply{result, out.Take()};
  }));
  procedures.push_back(SessionProcedure(ServiceCommand::SvcGetServerList, 4,
                                        [&routines](CallContext&, Reader& in) { return ServerList(routines, in); }));
  procedures.push_back(SessionProcedure(ServiceCommand::SvcGetServiceStatus, 0, [&routines](CallContext&, Reader&) {
    auto status = ZeroRecord<ServiceStatusRecord>();
    const auto result = routines.SvcGetServiceStatus(status);
    // The check runs whatever the result is, so a routine that fails must still leave the enum
    // values in range, or the caller gets a fault instead of the error code.
    if (!HasEnum16Values(status)) throw platform::rpc::RaisedFault(platform::rpc::Fault::kEnumValueOutOfRange);
    Writer out;
    if (result == ReturnCode::kSuccess) out.Bytes(RecordBytes(status));
    return Reply{result, out.Take()};
  }));
  procedures.push_back(
      Plain(ServiceCommand::SvcRefreshStatusIfIdle, [&routines] { return routines.SvcRefreshStatusIfIdle(); }));
  procedures.push_back(Plain(ServiceCommand::SvcRequestOptimalLocationRefresh,
                             [&routines] { return routines.SvcRequestOptimalLocationRefresh(); }));
  return served;
}

}  // namespace ipc
