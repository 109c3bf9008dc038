#pragma once

#include "platform/rpc/frame.h"
#include "platform/rpc/socket_io.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

// What a server does with a call once its frame is read: finds the interface
// and procedure, checks the context token, runs the routine and makes the
// reply. Free of sockets, so that it can be driven directly.
namespace platform::rpc {

enum class ContextUse {
  kNone,      // the procedure takes no context (it may open one)
  kRequired,  // a live context of this interface and connection, else a fault
};

// Out parameters that go out from where they lie, after the others: a large
// answer is not copied into the payload. `owner` keeps the bytes alive until
// they were sent.
struct ReplyTail {
  std::shared_ptr<const void> owner;
  std::span<const std::uint8_t> bytes;
};

// What a routine returns: its result code and its out parameters.
struct Reply {
  Reply() = default;
  Reply(std::uint32_t result, std::vector<std::uint8_t> out = {}, ReplyTail large = {})
      : code(result), payload(std::move(out)), tail(std::move(large)) {}

  std::uint32_t code = 0;
  std::vector<std::uint8_t> payload;
  ReplyTail tail;
};

// The call as its routine sees it.
class CallContext {
 public:
  explicit CallContext(const PeerCredentials& peer) : peer_(peer) {}

  [[nodiscard]] const PeerCredentials& peer() const { return peer_; }
  // The reply carries a new context of this connection and interface.
  void OpenContext() { open_ = true; }
  // The call's context ends; the reply carries a null token.
  void CloseContext() { close_ = true; }

 private:
  friend class Dispatcher;
  const PeerCredentials& peer_;
  bool open_ = false;
  bool close_ = false;
};

// May throw RaisedFault to fault the call; any other exception faults it
// with Fault::kCallFailed.
using Handler = std::function<Reply(CallContext& call, std::span<const std::uint8_t> payload)>;

struct Procedure {
  std::uint32_t number = 0;
  ContextUse context = ContextUse::kNone;
  std::size_t max_payload = 0;  // a larger call is refused before it is read
  Handler handler;
};

struct Interface {
  InterfaceId id;  // a caller's minor version may be lower than this one
  std::vector<Procedure> procedures;
};

struct OutgoingReply {
  ReplyHeader header;
  std::vector<std::uint8_t> payload;
  ReplyTail tail;  // sent after `payload`, in the same message
};

OutgoingReply MakeFaultReply(std::uint32_t code, const ContextToken& context = {});

class Dispatcher {
 public:
  // The payload of a call to an unknown interface or procedure is read and
  // dropped up to this size, so that the connection goes on.
  static constexpr std::size_t kDiscardLimit = 64 * 1024;
  // Contexts one connection may hold open at once; one more faults with kServerTooBusy.
  static constexpr std::size_t kMaxContextsPerConnection = 256;

  explicit Dispatcher(std::vector<Interface> interfaces) : interfaces_(std::move(interfaces)) {}

  struct Admission {
    std::uint32_t fault = 0;        // the call's answer without running anything; 0: run it
    std::size_t payload_limit = 0;  // a larger payload is not read: fault and end the connection
  };
  [[nodiscard]] Admission Admit(const CallHeader& header) const;

  // Runs an admitted call (Admit gave no fault).
  OutgoingReply Dispatch(std::uint64_t connection, const PeerCredentials& peer, const CallHeader& header,
                         std::span<const std::uint8_t> payload);

  // The contexts of a connection that ended are gone.
  void Rundown(std::uint64_t connection);

 private:
  struct ContextOwner {
    std::uint64_t connection = 0;
    InterfaceId interface_id;
  };

  const Procedure* Find(const CallHeader& header, std::uint32_t& fault) const;
  [[nodiscard]] std::uint32_t CheckContext(std::uint64_t connection, const CallHeader& header) const;

  const std::vector<Interface> interfaces_;
  mutable std::mutex contexts_mutex_;
  std::map<ContextToken, ContextOwner> contexts_;     // guarded by contexts_mutex_
  std::map<std::uint64_t, std::size_t> open_counts_;  // per connection; guarded by contexts_mutex_
};

}  // namespace platform::rpc
