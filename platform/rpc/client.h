#pragma once

#include "platform/os/unique_fd.h"
#include "platform/rpc/frame.h"
#include "platform/rpc/socket_io.h"

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace platform::rpc {

// Bounds of one call.
struct CallLimits {
  std::chrono::milliseconds timeout{30000};  // from sending the call to the whole reply
  std::size_t max_reply = 64 * 1024;         // a larger reply payload is refused unread
};

struct ReplyMessage {
  std::uint32_t code = 0;  // the procedure's result
  ContextToken context{};
  std::vector<std::uint8_t> payload;  // empty when it went into the caller's buffers
  std::size_t payload_size = 0;
};

// A caller's connection to a server endpoint (a binding). Calls on one
// connection run one after the other; contexts that the server opens belong
// to the connection and end with it. After a transport failure, a time-out, a
// frame that is not a reply (std::errc::bad_message) or a reply larger than
// allowed (std::errc::message_size), the connection is closed and every later
// call fails with std::errc::not_connected.
class ClientConnection {
 public:
  // Waits at most `timeout` for the server to take the connection.
  static std::error_code Connect(const std::filesystem::path& endpoint, std::chrono::milliseconds timeout,
                                 std::unique_ptr<ClientConnection>& out);
  // Connects to the socket `name` in `folder` only when the folder is a
  // folder (not a link) of `owner` that no one else may write, and the socket
  // is a socket (not a link) of `owner`. The connect goes through the handle
  // that was checked, so nothing put there in between is reached; otherwise
  // std::errc::permission_denied and no connection was tried.
  static std::error_code ConnectOwned(const std::filesystem::path& folder, const std::string& name, uid_t owner,
                                      std::chrono::milliseconds timeout, std::unique_ptr<ClientConnection>& out);
  // Over a socket already connected (a socket pair in tests).
  explicit ClientConnection(platform::os::UniqueFd socket);

  // A fault comes back as an error of RpcCategory() (the connection stays).
  // The call goes out in one send, and a reply that arrived whole is taken in
  // one receive.
  std::error_code Call(const InterfaceId& interface_id, std::uint32_t procedure, const ContextToken& context,
                       std::span<const std::uint8_t> payload, const CallLimits& limits, ReplyMessage& reply);
  // As Call, but the reply's payload goes straight into `into`, its buffers
  // one after the other, and reply.payload stays empty. A payload larger than
  // the buffers is refused as one above limits.max_reply. After a failure the
  // buffers may hold part of a reply.
  std::error_code CallInto(const InterfaceId& interface_id, std::uint32_t procedure, const ContextToken& context,
                           std::span<const std::uint8_t> payload, const CallLimits& limits, ReadPieces into,
                           ReplyMessage& reply);

  // Who listens at the other end.
  std::error_code Peer(PeerCredentials& out) const;

  // False once this end closed the connection, or the server ended it (or
  // sent something unasked) while no call was out.
  [[nodiscard]] bool IsOpen() const;

  // Ends the connection from any thread: a call in progress returns at once
  // with an error, and every later call fails.
  void Cancel();

 private:
  std::error_code CallLocked(const InterfaceId& interface_id, std::uint32_t procedure, const ContextToken& context,
                             std::span<const std::uint8_t> payload, const CallLimits& limits, ReadPieces into,
                             ReplyMessage& reply);
  // With no `into`, the payload goes into reply.payload.
  std::error_code ReadReply(Deadline deadline, std::size_t max_reply, ReadPieces into, ReplyMessage& reply);

  // Closes the socket, under both locks.
  void CloseLocked();

  // Calls one at a time. The socket is closed only under both locks: Cancel
  // takes just the second, so it never meets a descriptor that was closed.
  mutable std::mutex mutex_;
  std::mutex close_mutex_;
  platform::os::UniqueFd socket_;  // changed under mutex_ and close_mutex_
};

}  // namespace platform::rpc
