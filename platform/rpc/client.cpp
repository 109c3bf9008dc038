/*
 * Carries calls over one stream socket, one at a time. CallInto takes the lock and hands over to
 * CallLocked, which sends header and payload and lets ReadReply take the answer, either into the
 * caller's buffers or into a vector. One deadline spans both halves of a call. An error outside
 * RpcCategory() closes the socket, since the position in the stream is then unknown. Cancel works
 * beside a running call by shutting the socket down, and the failing call then does the closing.
 */
#include "platform/rpc/client.h"

#include "platform/rpc/fault.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform::rpc {
namespace {

// These are the errors of a send whose peer has already closed its end; a reply sent before that
// may still be waiting to be read.
bool IsBrokenConnection(const std::error_code& error) {
  return error == std::errc::broken_pipe || error == std::errc::connection_reset;
}

std::error_code PermissionDenied() { return std::make_error_code(std::errc::permission_denied); }

// A reply payload up to this size arrives with its header in one receive.
constexpr std::size_t kInlineReply = 4096;

std::size_t SizeOf(ReadPieces pieces) {
  std::size_t size = 0;
  for (const auto piece : pieces) size += piece.size();
  return size;
}

// Reads `count` bytes into the pieces, after the first `skip` bytes of them.
std::error_code ReadRest(int socket, ReadPieces pieces, std::size_t skip, std::size_t count, Deadline deadline) {
  // With pieces of 10 and 20 bytes, skip 12 and count 13, the first piece is passed over, skip
  // drops to 2, and 13 bytes go into the second piece from its offset 2. The caller keeps skip +
  // count within the pieces' total size; bytes beyond it would stay unread without an error.
  for (const auto piece : pieces) {
    if (count == 0) break;
    if (skip >= piece.size()) {
      skip -= piece.size();
      continue;
    }
    const auto part = piece.subspan(skip, std::min(piece.size() - skip, count));
    skip = 0;
    if (const auto error = ReadExact(socket, part, deadline)) return error;
    count -= part.size();
  }
  return {};
}

// Opened without following a link, and only when it is of `type`, belongs to
// `owner` and (for a folder) no one else may write it.
platform::os::UniqueFd OpenOwned(int folder, const char* name, mode_t type, uid_t owner) {
  // O_PATH gives a handle for inspection without opening the socket or folder for use. Together
  // with O_NOFOLLOW it opens a final link itself instead of failing, and the type test below then
  // turns the link down.
  platform::os::UniqueFd opened(::openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (!opened || ::fstat(opened.get(), &info) != 0 || (info.st_mode & S_IFMT) != type || info.st_uid != owner) {
    return {};
  }
  // Whoever can write to a folder can replace the names in it: mode 0755 passes, 0775 does not.
  if (type == S_IFDIR && (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return {};
  return opened;
}

}  // namespace

ClientConnection::ClientConnection(platform::os::UniqueFd socket) : socket_(std::move(socket)) {}

std::error_code ClientConnection::Connect(const std::filesystem::path& endpoint, std::chrono::milliseconds timeout,
                                          std::unique_ptr<ClientConnection>& out) {
  platform::os::UniqueFd socket;
  // The timeout becomes a fixed point in time here. On failure `out` keeps what it held.
  if (const auto error = ConnectStream(endpoint, DeadlineAfter(timeout), socket)) return error;
  out = std::make_unique<ClientConnection>(std::move(socket));
  return {};
}

std::error_code ClientConnection::ConnectOwned(const std::filesystem::path& folder, const std::string& name,
                                               uid_t owner, std::chrono::milliseconds timeout,
                                               std::unique_ptr<ClientConnection>& out) {
  // A slash would let the name lead out of the checked folder. The names "." and ".." pass this
  // test but are folders, so the socket check below refuses them.
  if (name.empty() || name.find('/') != std::string::npos) return PermissionDenied();
  const auto opened_folder = OpenOwned(AT_FDCWD, folder.c_str(), S_IFDIR, owner);
  if (!opened_folder) return PermissionDenied();
  // Looked up relative to the folder handle, not by path again. The handle must stay open until
  // Connect returns, because its /proc/self/fd entry exists no longer than the descriptor.
  const auto endpoint = OpenOwned(opened_folder.get(), name.c_str(), S_IFSOCK, owner);
  if (!endpoint) return PermissionDenied();
  // The kernel resolves this name to the inode checked above, whatever the
  // folder holds by now.
  return Connect("/proc/self/fd/" + std::to_string(endpoint.get()), timeout, out);
}

std::error_code ClientConnection::Call(const InterfaceId& interface_id, std::uint32_t procedure,
                                       const ContextToken& context, std::span<const std::uint8_t> payload,
                                       const CallLimits& limits, ReplyMessage& reply) {
  return CallInto(interface_id, procedure, context, payload, limits, {}, reply);
}

std::error_code ClientConnection::CallInto(const InterfaceId& interface_id, std::uint32_t procedure,
                                           const ContextToken& context, std::span<const std::uint8_t> payload,
                                           const CallLimits& limits, ReadPieces into, ReplyMessage& reply) {
  const std::lock_guard lock(mutex_);
  if (!socket_) return std::make_error_code(std::errc::not_connected);
  const auto error = CallLocked(interface_id, procedure, context, payload, limits, into, reply);
  // An error of RpcCategory() came in a decoded fault reply, so the next call can follow. After
  // other errors a late or half-read reply could be taken for the answer to the next call.
  if (error && error.category() != RpcCategory()) CloseLocked();
  return error;
}

// The caller already holds mutex_. The order is mutex_ first, then close_mutex_.
void ClientConnection::CloseLocked() {
  const std::lock_guard lock(close_mutex_);
  socket_.Reset();
}

// Taking mutex_ here would wait for the very call that is to be ended. A shutdown wakes that call
// but keeps the descriptor number in use until CloseLocked releases it.
void ClientConnection::Cancel() {
  const std::lock_guard lock(close_mutex_);
  if (socket_) ::shutdown(socket_.get(), SHUT_RDWR);
}

std::error_code ClientConnection::CallLocked(const InterfaceId& interface_id, std::uint32_t procedure,
                                             const ContextToken& context, std::span<const std::uint8_t> payload,
                                             const CallLimits& limits, ReadPieces into, ReplyMessage& reply) {
  // The call header states the payload size in 32 bits.
  if (payload.size() > UINT32_MAX) return std::make_error_code(std::errc::message_size);
  const Deadline deadline = DeadlineAfter(limits.timeout);
  const CallHeader header{interface_id, procedure, context, static_cast<std::uint32_t>(payload.size())};
  const auto header_bytes = EncodeCallHeader(header);
  const std::span<const std::uint8_t> call[] = {header_bytes, payload};
  if (const auto sent = WriteAll(socket_.get(), call, deadline)) {
    // A server that refused the call may have answered and closed before it
    // read the call: its fault is the better answer.
    if (!IsBrokenConnection(sent)) return sent;
    const auto refused = ReadReply(deadline, 0, {}, reply);
    return refused.category() == RpcCategory() ? refused : sent;
  }
  std::size_t max_reply = limits.max_reply;
  // The buffers' total size caps the reply too: with max_reply 65536 and 1000 bytes of buffers, a
  // payload of 1001 is refused. ReadRest relies on this.
  if (!into.empty()) max_reply = std::min(max_reply, SizeOf(into));
  return ReadReply(deadline, max_reply, into, reply);
}

std::error_code ClientConnection::ReadReply(Deadline deadline, std::size_t max_reply, ReadPieces into,
                                            ReplyMessage& reply) {
  const bool direct = !into.empty();
  std::array<std::uint8_t, kReplyHeaderSize> header_bytes{};
  std::vector<std::uint8_t> payload;
  // One receive takes the header and what fits of the payload.
  std::vector<std::span<std::uint8_t>> landing{header_bytes};
  if (direct) {
    landing.insert(landing.end(), into.begin(), into.end());
  } else {
    // A limit of 100 gives 100 bytes of landing space, a limit of 65536 gives 4096; the rest of a
    // larger payload is read once the header is known.
    payload.resize(std::min(max_reply, kInlineReply));
    if (!payload.empty()) landing.emplace_back(payload);
  }
  std::size_t received = 0;
  if (const auto error = ReadAvailable(socket_.get(), landing, received, deadline)) return error;
  // The header is the first piece to be filled, so a short header means that no payload has landed
  // yet.
  if (received < kReplyHeaderSize) {
    if (const auto error = ReadExact(socket_.get(), std::span(header_bytes).subspan(received), deadline)) return error;
    received = kReplyHeaderSize;
  }
  const auto header = DecodeReplyHeader(header_bytes);
  const std::size_t landed = received - kReplyHeaderSize;
  // Bytes past the reply are no answer to anything.
  if (!header || landed > header->payload_size) return std::make_error_code(std::errc::bad_message);
  // Tested before the size limit, so that a fault is reported as such even when max_reply is 0, as
  // it is after a broken send.
  if (header->kind == ReplyKind::kFault) return FaultCode(header->code);
  if (header->payload_size > max_reply) return std::make_error_code(std::errc::message_size);
  if (direct) {
    if (const auto error = ReadRest(socket_.get(), into, landed, header->payload_size - landed, deadline)) {
      return error;
    }
  } else {
    // Cuts the landing space down to the bytes that arrived, so that ReadGrowing starts from
    // received data: if 100 of 4096 landed, the vector holds 100.
    payload.resize(landed);
    if (const auto error = ReadGrowing(socket_.get(), header->payload_size, payload, deadline)) return error;
  }
  // Filled in as the last step, so an earlier return from ReadReply leaves the caller's reply
  // alone. The size is passed separately because the payload vector is empty for a direct read.
  reply = {header->code, header->context, std::move(payload), header->payload_size};
  return {};
}

std::error_code ClientConnection::Peer(PeerCredentials& out) const {
  const std::lock_guard lock(mutex_);
  if (!socket_) return std::make_error_code(std::errc::not_connected);
  return ReadPeerCredentials(socket_.get(), out);
}

// Waits for a call in progress, since it needs mutex_. The poll itself does not block, and both an
// event and a failed poll count as not open.
bool ClientConnection::IsOpen() const {
  const std::lock_guard lock(mutex_);
  if (!socket_) return false;
  pollfd entry{socket_.get(), POLLIN | POLLRDHUP, 0};
  // Between calls nothing may arrive: whatever is there (the end of the
  // stream, an error, stray bytes) means the connection cannot carry a call.
  return ::poll(&entry, 1, 0) == 0;
}

}  // namespace platform::rpc
