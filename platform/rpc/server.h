#pragma once

#include "platform/os/unique_fd.h"
#include "platform/rpc/bound_socket_file.h"
#include "platform/rpc/dispatcher.h"
#include "platform/rpc/socket_io.h"

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace platform::rpc {

struct ServerOptions {
  // Connections served at once; one more is answered with kServerTooBusy and closed.
  std::size_t max_connections = 32;
  // Of those, what each uid but root may hold, and what the other uids
  // together leave free for root: no caller can lock out the others or root.
  std::size_t max_connections_per_uid = 8;
  std::size_t reserved_for_root = 8;
  // A connection idle between calls for longer than this is closed (its
  // contexts end with it); a caller that still needs it connects again.
  std::chrono::milliseconds idle_timeout{60000};
  // How long the rest of a frame may take once its first byte came, and how
  // long a reply may take to go out. A connection that exceeds it is closed.
  std::chrono::milliseconds frame_timeout{10000};
  // Decides from the caller's credentials whether it may call at all; a
  // refused caller gets kAccessDenied and its connection is closed. Empty:
  // every caller may.
  std::function<bool(const PeerCredentials& peer)> admit;
  // Mode of the socket file; who may call is decided by `admit`.
  mode_t socket_mode = 0666;
};

// A local RPC server at a socket file. Create binds and listens: callers can
// connect from then on, and their calls wait until Serve runs. Serve accepts
// connections and serves each on its own thread, one call after the other,
// until StopListening; it then ends every connection, waits for their threads
// (calls already running finish) and returns.
class Server {
 public:
  // A stale socket file at `endpoint` (nobody listens) is replaced; a live one
  // gives std::errc::address_in_use. The folder must exist.
  static std::error_code Create(const std::filesystem::path& endpoint, std::vector<Interface> interfaces,
                                ServerOptions options, std::unique_ptr<Server>& out);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::error_code Serve();
  // Any thread, before or during Serve; Serve returns at once after it.
  void StopListening();

  [[nodiscard]] const std::filesystem::path& endpoint() const { return endpoint_; }

 private:
  struct Connection {
    std::uint64_t id = 0;
    platform::os::UniqueFd socket;
    PeerCredentials peer;
    std::thread thread;
    std::atomic<bool> done{false};
    // The owner of the last large answer (a reply's tail) stays held until
    // the connection sends another or ends: an answer a routine shares
    // between calls is not made again for each call of a caller that asks
    // again, and goes once its callers went.
    std::shared_ptr<const void> last_large_answer;
  };

  Server(std::filesystem::path endpoint, std::vector<Interface> interfaces, ServerOptions options);

  void Accept();
  void Serve(Connection& connection);
  // One call of the connection; false when the connection ends.
  bool ServeCall(Connection& connection);
  bool Send(Connection& connection, const OutgoingReply& reply);
  // Whether a new connection of `uid` fits the caps; under connections_mutex_.
  [[nodiscard]] bool HasRoomLocked(uid_t uid) const;
  void Wake();
  void ReapFinished();
  void EndConnections();

  const std::filesystem::path endpoint_;
  const ServerOptions options_;
  Dispatcher dispatcher_;
  platform::os::UniqueFd listener_;
  platform::os::UniqueFd wake_;  // eventfd: stop, or a connection ended
  BoundSocketFile socket_file_;  // removed after the connections ended
  std::atomic<bool> stop_{false};
  std::uint64_t next_connection_id_ = 1;  // used by Serve's thread only

  std::mutex connections_mutex_;
  std::list<std::unique_ptr<Connection>> connections_;  // guarded by connections_mutex_
};

}  // namespace platform::rpc
