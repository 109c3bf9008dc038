/*
 * Carries service commands over a local socket as request and reply, and checks what comes back
 * before a caller may use it. A session begins with ownership checks on the endpoint, then an
 * opening call whose context token goes with the later commands. Command methods pack their
 * parameters and go through CallInto, which reopens a dropped connection first and holds the
 * session's mutex until the reply is in, so calls on one session take turns. Transport faults and
 * malformed replies come back as an error; a result code counts only when there is no error.
 */
#include "ipc/command_client.h"

#include "ipc/stub_support.h"
#include "platform/rpc/fault.h"
#include "platform/rpc/marshal.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

namespace ipc {
namespace {

using platform::rpc::Fault;
using platform::rpc::ReplyMessage;
using platform::rpc::Writer;

// Reply limit for procedures that give back only a result code.
constexpr std::size_t kNoReply = 0;

// Reported as an error, so Returned() is false even though the service did answer.
CallOutcome BadReply() { return {make_error_code(Fault::kBadStubData), 0}; }

std::error_code Refused() { return std::make_error_code(std::errc::permission_denied); }

// Connects to the endpoint only when its folder and socket belong to one user
// and nobody else may write the folder, and only when that user serves it: no
// one else could have put the socket there or listen behind it.
std::error_code ConnectChecked(const std::filesystem::path& endpoint, const SessionLimits& limits,
                               std::unique_ptr<platform::rpc::ClientConnection>& out) {
  // A bare file name such as "a.sock" has no parent path, so the current folder is the one
  // checked.
  const auto folder = endpoint.has_parent_path() ? endpoint.parent_path() : std::filesystem::path(".");
  struct stat info {};
  // lstat does not follow links, so a symbolic link in the folder's place is refused even when it
  // leads to a proper folder.
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return Refused();
  // No socket (yet): a service that is not listening, which a later try may find.
  struct stat socket {};
  // The errno value is passed on, so a missing socket (ENOENT) stays distinct from the
  // permission_denied of a refusal.
  if (::lstat(endpoint.c_str(), &socket) != 0) return {errno, std::system_category()};
  std::unique_ptr<platform::rpc::ClientConnection> connection;
  if (const auto error = platform::rpc::ClientConnection::ConnectOwned(folder, endpoint.filename().string(),
                                                                       info.st_uid, limits.connect, connection)) {
    return error;
  }
  platform::rpc::PeerCredentials peer;
  // The folder's owner is the reference for the listener too. Failing to learn who the peer is
  // counts the same as a wrong user.
  if (connection->Peer(peer) || peer.uid != info.st_uid) return Refused();
  out = std::move(connection);
  return {};
}

// Connects (checked) and opens a session (procedure 0).
std::error_code OpenSession(const std::filesystem::path& endpoint, const SessionLimits& limits,
                            std::unique_ptr<platform::rpc::ClientConnection>& connection,
                            platform::rpc::ContextToken& context) {
  // The connection may be filled in even when a later step fails, so callers pass a local one and
  // keep it only on success.
  if (const auto error = ConnectChecked(endpoint, limits, connection)) return error;
  ReplyMessage reply;
  const auto error =
      connection->Call(kServiceCommandInterfaceId, static_cast<std::uint32_t>(ServiceCommand::SvcOpenSession), {}, {},
                       {limits.call, kNoReply}, reply);
  if (error) return error;
  // Without a token there is no session to name in later calls, so a null one fails the opening
  // although the call itself went through.
  if (platform::rpc::IsNullContext(reply.context)) return make_error_code(Fault::kNullContext);
  context = reply.context;
  return {};
}

}  // namespace

// On failure `out` is left as it was.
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
  // The token is taken out of the session as it is sent, whatever the call then gives.
  // ReopenLocked passes over a null context, so a closed session is not opened anew.
  return connection_->Call(kServiceCommandInterfaceId, static_cast<std::uint32_t>(ServiceCommand::SvcCloseSession),
                           std::exchange(context_, {}), {}, {limits_.call, kNoReply}, reply);
}

// Needs mutex_ held by the caller. Does nothing for a session without an endpoint, with a null
// context, or still connected.
std::error_code ServiceSession::ReopenLocked() {
  if (endpoint_.empty() || platform::rpc::IsNullContext(context_) || connection_->IsOpen()) return {};
  // The new connection and token are built in locals and replace the old pair together. If opening
  // fails, the old pair stays and the next call tries again.
  std::unique_ptr<platform::rpc::ClientConnection> connection;
  platform::rpc::ContextToken context{};
  if (const auto error = OpenSession(endpoint_, limits_, connection, context)) return error;
  connection_ = std::move(connection);
  context_ = context;
  return {};
}

CallOutcome ServiceSession::Call(ServiceCommand procedure, std::span<const std::uint8_t> payload, std::size_t max_reply,
                                 ReplyMessage& reply) {
  return CallInto(procedure, payload, max_reply, {}, reply);
}

CallOutcome ServiceSession::CallInto(ServiceCommand procedure, std::span<const std::uint8_t> payload,
                                     std::size_t max_reply, platform::rpc::ReadPieces into, ReplyMessage& reply) {
  const std::lock_guard lock(mutex_);
  // Reopening happens only before sending. A call that breaks off midway is reported and not
  // repeated here, as the procedure may already have run.
  if (const auto error = ReopenLocked()) return {error, 0};
  const auto error = connection_->CallInto(kServiceCommandInterfaceId, static_cast<std::uint32_t>(procedure), context_,
                                           payload, {limits_.call, max_reply}, into, reply);
  return {error, error ? 0 : reply.code};
}

CallOutcome ServiceSession::CallWithoutParameters(ServiceCommand procedure) {
  ReplyMessage reply;
  return Call(procedure, {}, kNoReply, reply);
}

CallOutcome ServiceSession::WriteUserSetting(std::wstring_view section, std::wstring_view key,
                                             std::wstring_view value) {
  Writer in;
  // The order of the three texts is the order on the wire.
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
  // Checked before anything is sent, so a bad mode costs no call and does not reopen the session.
  if (!IsEnum16(mode)) return {make_error_code(Fault::kEnumValueOutOfRange), 0};
  Writer in;
  in.Bytes(RecordBytes(server));
  in.U16(static_cast<std::uint16_t>(mode));
  ReplyMessage reply;
  return Call(ServiceCommand::SvcPingServer, in.Take(), kNoReply, reply);
}

CallOutcome ServiceSession::PingServers(std::span<const ServerWireRecord> servers, Enum16 mode) {
  if (!IsEnum16(mode)) return {make_error_code(Fault::kEnumValueOutOfRange), 0};
  // The bound also keeps the cast to a 32-bit count below from losing anything.
  if (servers.size() > static_cast<std::size_t>(kMaxServerRecords)) return {make_error_code(Fault::kInvalidBound), 0};
  Writer in;
  // The count goes first so the records after it can be told from the mode: two servers give 2,
  // two records, then the mode.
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
  // A procedure that reports failure must send no payload; one that does is treated as a bad
  // reply.
  if (!outcome.Succeeded()) return outcome.Returned() && !reply.payload.empty() ? BadReply() : outcome;
  platform::rpc::Reader out(reply.payload);
  // The payload must be exactly one 32-bit number, with nothing left over.
  if (!out.I32(count) || !out.Finished()) return BadReply();
  return outcome;
}

CallOutcome ServiceSession::GetServerList(std::span<ServerWireRecord> servers, std::int32_t& written) {
  if (servers.size() > static_cast<std::size_t>(kMaxServerRecords)) return {make_error_code(Fault::kInvalidBound), 0};
  const auto count = static_cast<std::int32_t>(servers.size());
  Writer in;
  in.I32(count);
  // The records arrive straight in the caller's array, after the list's size.
  std::array<std::uint8_t, 4> size_bytes{};
  // The reply is split in this order: its first 4 bytes go to the size, the rest into the array.
  const std::span<std::uint8_t> into[] = {size_bytes, WritableArrayBytes(servers)};
  ReplyMessage reply;
  const auto outcome = CallInto(ServiceCommand::SvcGetServerList, in.Take(), ServerListReplySize(count), into, reply);
  const auto failed = [&](CallOutcome failure) {
    // Part of a reply may have come into the array: it is left zero.
    std::fill(servers.begin(), servers.end(), ZeroRecord<ServerWireRecord>());
    return failure;
  };
  if (!outcome.Returned()) return failed(outcome);
  // A buffer that is too small still gets the size back, so the caller can learn it through
  // `written`; other failures carry nothing.
  const bool carries_size = outcome.result == ReturnCode::kSuccess || outcome.result == ReturnCode::kInsufficientBuffer;
  const bool fills = outcome.result == ReturnCode::kSuccess;
  std::int32_t size = 0;
  if (carries_size) {
    platform::rpc::Reader out(size_bytes);
    if (reply.payload_size < size_bytes.size() || !out.I32(size)) return failed(BadReply());
  }
  // With 0 only the list's records travel; the rest of the array is zero.
  const auto records = static_cast<std::size_t>(std::max(size, 0));
  // Checked before `records` is used to place the zero fill, which would otherwise start past the
  // array's end.
  if (fills && (size < 0 || records > servers.size())) return failed(BadReply());
  // The length must match exactly. With room for 5 and a size of 3, success needs 4 bytes plus 3
  // records; an insufficient buffer needs 4 bytes, any other result 0.
  const std::size_t expected =
      (carries_size ? size_bytes.size() : 0) + (fills ? records * sizeof(ServerWireRecord) : 0);
  if (reply.payload_size != expected) return failed(BadReply());
  // Set only after all checks, so a failed call leaves the caller's value alone.
  if (carries_size) written = size;
  if (fills) {
    // In the same example, the last 2 of the 5 records are zeroed.
    std::fill(servers.begin() + static_cast<std::ptrdiff_t>(records), servers.end(), ZeroRecord<ServerWireRecord>());
  }
  return outcome;
}

CallOutcome ServiceSession::GetServiceStatus(ServiceStatusRecord& status) {
  // Received into a local record, so the caller's status changes only once the length and enum
  // values have passed.
  auto received = ZeroRecord<ServiceStatusRecord>();
  const std::span<std::uint8_t> into[] = {WritableArrayBytes(std::span(&received, 1))};
  ReplyMessage reply;
  const auto outcome = CallInto(ServiceCommand::SvcGetServiceStatus, {}, sizeof(ServiceStatusRecord), into, reply);
  if (!outcome.Returned()) return outcome;
  if (outcome.result != ReturnCode::kSuccess) return reply.payload_size == 0 ? outcome : BadReply();
  if (reply.payload_size != sizeof(ServiceStatusRecord)) return BadReply();
  // The bytes land in the record without field-by-field decoding, so its enum fields are checked
  // here.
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
