#include "ipc/command_client.h"

#include "ipc/stub_support.h"
#include "platform/rpc/fault.h"
#include "platform/rpc/marshal.h"

#include <algorithm>
#include <utility>

namespace ipc {
namespace {

using platform::rpc::Fault;
using platform::rpc::ReplyMessage;
using platform::rpc::Writer;

constexpr std::size_t kNoReply = 0;

CallOutcome BadReply() { return {make_error_code(Fault::kBadStubData), 0}; }

// Connects and opens a session (procedure 0).
std::error_code OpenSession(const std::filesystem::path& endpoint, const SessionLimits& limits,
                            std::unique_ptr<platform::rpc::ClientConnection>& connection,
                            platform::rpc::ContextToken& context) {
  if (const auto error = platform::rpc::ClientConnection::Connect(endpoint, limits.connect, connection)) return error;
  ReplyMessage reply;
  const auto error =
      connection->Call(kServiceCommandInterfaceId, static_cast<std::uint32_t>(ServiceCommand::SvcOpenSession), {}, {},
                       {limits.call, kNoReply}, reply);
  if (error) return error;
  if (platform::rpc::IsNullContext(reply.context)) return make_error_code(Fault::kNullContext);
  context = reply.context;
  return {};
}

}  // namespace

std::error_code ServiceSession::Open(const std::filesystem::path& endpoint, const SessionLimits& limits,
                                     std::unique_ptr<ServiceSession>& out) {
  std::unique_ptr<platform::rpc::ClientConnection> connection;
  platform::rpc::ContextToken context{};
  if (const auto error = OpenSession(endpoint, limits, connection, context)) return error;
  out = std::make_unique<ServiceSession>(std::move(connection), context, limits, endpoint);
  return {};
}

ServiceSession::ServiceSession(std::unique_ptr<platform::rpc::ClientConnection> connection,
                               platform::rpc::ContextToken context, SessionLimits limits,
                               std::filesystem::path endpoint)
    : limits_(limits), endpoint_(std::move(endpoint)), connection_(std::move(connection)), context_(context) {}

std::error_code ServiceSession::Peer(platform::rpc::PeerCredentials& out) const {
  const std::lock_guard lock(mutex_);
  return connection_->Peer(out);
}

std::error_code ServiceSession::Close() {
  const std::lock_guard lock(mutex_);
  ReplyMessage reply;
  return connection_->Call(kServiceCommandInterfaceId, static_cast<std::uint32_t>(ServiceCommand::SvcCloseSession),
                           std::exchange(context_, {}), {}, {limits_.call, kNoReply}, reply);
}

std::error_code ServiceSession::ReopenLocked() {
  if (endpoint_.empty() || platform::rpc::IsNullContext(context_) || connection_->IsOpen()) return {};
  std::unique_ptr<platform::rpc::ClientConnection> connection;
  platform::rpc::ContextToken context{};
  if (const auto error = OpenSession(endpoint_, limits_, connection, context)) return error;
  connection_ = std::move(connection);
  context_ = context;
  return {};
}

CallOutcome ServiceSession::Call(ServiceCommand procedure, std::span<const std::uint8_t> payload, std::size_t max_reply,
                                 ReplyMessage& reply) {
  const std::lock_guard lock(mutex_);
  if (const auto error = ReopenLocked()) return {error, 0};
  const auto error = connection_->Call(kServiceCommandInterfaceId, static_cast<std::uint32_t>(procedure), context_,
                                       payload, {limits_.call, max_reply}, reply);
  return {error, error ? 0 : reply.code};
}

CallOutcome ServiceSession::CallWithoutParameters(ServiceCommand procedure) {
  ReplyMessage reply;
  return Call(procedure, {}, kNoReply, reply);
}

CallOutcome ServiceSession::WriteUserSetting(std::wstring_view section, std::wstring_view key,
                                             std::wstring_view value) {
  Writer in;
  in.Text(stub::StringParameter(section));
  in.Text(stub::StringParameter(key));
  in.Text(stub::StringParameter(value));
  ReplyMessage reply;
  return Call(ServiceCommand::SvcWriteUserSetting, in.Take(), kNoReply, reply);
}

CallOutcome ServiceSession::SetDesktopShortcut(bool create) {
  const std::uint8_t flag = create ? 1 : 0;
  ReplyMessage reply;
  return Call(ServiceCommand::SvcSetDesktopShortcut, std::span(&flag, 1), kNoReply, reply);
}

CallOutcome ServiceSession::RequestStatusRefresh() {
  return CallWithoutParameters(ServiceCommand::SvcRequestStatusRefresh);
}

CallOutcome ServiceSession::ReloadBackendSettings() {
  return CallWithoutParameters(ServiceCommand::SvcReloadBackendSettings);
}

CallOutcome ServiceSession::PingServer(const ServerWireRecord& server, Enum16 mode) {
  if (!IsEnum16(mode)) return {make_error_code(Fault::kEnumValueOutOfRange), 0};
  Writer in;
  in.Bytes(RecordBytes(server));
  in.U16(static_cast<std::uint16_t>(mode));
  ReplyMessage reply;
  return Call(ServiceCommand::SvcPingServer, in.Take(), kNoReply, reply);
}

CallOutcome ServiceSession::PingServers(std::span<const ServerWireRecord> servers, Enum16 mode) {
  if (!IsEnum16(mode)) return {make_error_code(Fault::kEnumValueOutOfRange), 0};
  if (servers.size() > static_cast<std::size_t>(kMaxServerRecords)) return {make_error_code(Fault::kInvalidBound), 0};
  Writer in;
  in.I32(static_cast<std::int32_t>(servers.size()));
  for (const auto& server : servers) in.Bytes(RecordBytes(server));
  in.U16(static_cast<std::uint16_t>(mode));
  ReplyMessage reply;
  return Call(ServiceCommand::SvcPingServers, in.Take(), kNoReply, reply);
}

CallOutcome ServiceSession::ConnectToServer(std::int32_t server_id) {
  Writer in;
  in.I32(server_id);
  ReplyMessage reply;
  return Call(ServiceCommand::SvcConnectToServer, in.Take(), kNoReply, reply);
}

CallOutcome ServiceSession::ConnectToOptimalLocation() {
  return CallWithoutParameters(ServiceCommand::SvcConnectToOptimalLocation);
}

CallOutcome ServiceSession::DisconnectFromServer() {
  return CallWithoutParameters(ServiceCommand::SvcDisconnectFromServer);
}

CallOutcome ServiceSession::GetServerCount(std::int32_t& count) {
  ReplyMessage reply;
  const auto outcome = Call(ServiceCommand::SvcGetServerCount, {}, 4, reply);
  if (!outcome.Succeeded()) return outcome.Returned() && !reply.payload.empty() ? BadReply() : outcome;
  platform::rpc::Reader out(reply.payload);
  if (!out.I32(count) || !out.Finished()) return BadReply();
  return outcome;
}

CallOutcome ServiceSession::GetServerList(std::span<ServerWireRecord> servers, std::int32_t& written) {
  if (servers.size() > static_cast<std::size_t>(kMaxServerRecords)) return {make_error_code(Fault::kInvalidBound), 0};
  const auto count = static_cast<std::int32_t>(servers.size());
  Writer in;
  in.I32(count);
  ReplyMessage reply;
  const auto outcome = Call(ServiceCommand::SvcGetServerList, in.Take(), ServerListReplySize(count), reply);
  if (!outcome.Returned()) return outcome;
  platform::rpc::Reader out(reply.payload);
  const bool carries_size = outcome.result == ReturnCode::kSuccess || outcome.result == ReturnCode::kInsufficientBuffer;
  std::int32_t size = 0;
  if (carries_size && !out.I32(size)) return BadReply();
  // With 0 only the list's records travel; the rest of the array is zero.
  const auto records = static_cast<std::size_t>(std::max(size, 0));
  const bool fills = outcome.result == ReturnCode::kSuccess;
  if (fills && (size < 0 || records > servers.size())) return BadReply();
  if (out.remaining() != (fills ? records * sizeof(ServerWireRecord) : 0)) return BadReply();
  if (carries_size) written = size;
  if (fills) {
    for (std::size_t i = 0; i < records; ++i) servers[i] = stub::ReadRecord<ServerWireRecord>(out);
    std::fill(servers.begin() + static_cast<std::ptrdiff_t>(records), servers.end(), ZeroRecord<ServerWireRecord>());
  }
  return outcome;
}

CallOutcome ServiceSession::GetServiceStatus(ServiceStatusRecord& status) {
  ReplyMessage reply;
  const auto outcome = Call(ServiceCommand::SvcGetServiceStatus, {}, sizeof(ServiceStatusRecord), reply);
  if (!outcome.Returned()) return outcome;
  if (outcome.result != ReturnCode::kSuccess) return reply.payload.empty() ? outcome : BadReply();
  if (reply.payload.size() != sizeof(ServiceStatusRecord)) return BadReply();
  const auto received = RecordFromBytes<ServiceStatusRecord>(
      std::span<const std::uint8_t, sizeof(ServiceStatusRecord)>(reply.payload.data(), sizeof(ServiceStatusRecord)));
  if (!HasEnum16Values(received)) return {make_error_code(Fault::kEnumValueOutOfRange), 0};
  status = received;
  return outcome;
}

CallOutcome ServiceSession::RefreshStatusIfIdle() {
  return CallWithoutParameters(ServiceCommand::SvcRefreshStatusIfIdle);
}

CallOutcome ServiceSession::RequestOptimalLocationRefresh() {
  return CallWithoutParameters(ServiceCommand::SvcRequestOptimalLocationRefresh);
}

}  // namespace ipc
