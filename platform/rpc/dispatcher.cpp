/*
 * Routes a call to its handler and keeps track of the contexts that connections hold open. Admit
 * answers from the header alone, before the payload is read; Dispatch looks the procedure up
 * again, checks the context token where one is required, runs the handler and then applies the
 * context changes it asked for. The interface table is constant and read without a lock, while the
 * two context maps change together under contexts_mutex_. Rundown must follow a connection's last
 * Dispatch, as a later one could add contexts again.
 */
#include "platform/rpc/dispatcher.h"

#include "platform/os/uuid.h"
#include "platform/rpc/fault.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace platform::rpc {
namespace {

constexpr std::uint32_t Code(Fault fault) { return static_cast<std::uint32_t>(fault); }

// 122 random bits from the kernel; an all-zero token (none) cannot come out.
bool NewToken(ContextToken& out) { return !platform::os::NewRandomUuid(out); }

}  // namespace

OutgoingReply MakeFaultReply(std::uint32_t code, const ContextToken& context) {
  OutgoingReply reply;
  reply.header.kind = ReplyKind::kFault;
  reply.header.code = code;
  reply.header.context = context;
  return reply;
}

const Procedure* Dispatcher::Find(const CallHeader& header, std::uint32_t& fault) const {
  // The major version must be equal and the caller's minor no higher: an interface served as 1.3
  // takes callers of 1.0 to 1.3, while 1.4 and 2.0 get kUnknownInterface.
  const auto served = std::find_if(interfaces_.begin(), interfaces_.end(), [&](const Interface& candidate) {
    return candidate.id.uuid == header.interface_id.uuid && candidate.id.major == header.interface_id.major &&
           header.interface_id.minor <= candidate.id.minor;
  });
  if (served == interfaces_.end()) {
    fault = Code(Fault::kUnknownInterface);
    return nullptr;
  }
  const auto procedure = std::find_if(served->procedures.begin(), served->procedures.end(),
                                      [&](const Procedure& candidate) { return candidate.number == header.procedure; });
  if (procedure == served->procedures.end()) {
    fault = Code(Fault::kProcedureOutOfRange);
    return nullptr;
  }
  // The pointer leads into interfaces_, which is const, so it stays valid as long as the
  // dispatcher.
  fault = 0;
  return &*procedure;
}

Dispatcher::Admission Dispatcher::Admit(const CallHeader& header) const {
  std::uint32_t fault = 0;
  const Procedure* procedure = Find(header, fault);
  if (procedure == nullptr) return {fault, kDiscardLimit};
  return {0, procedure->max_payload};
}

std::uint32_t Dispatcher::CheckContext(std::uint64_t connection, const CallHeader& header) const {
  if (IsNullContext(header.context)) return Code(Fault::kNullContext);
  const std::lock_guard lock(contexts_mutex_);
  const auto found = contexts_.find(header.context);
  // A token counts just for the connection and interface it was opened under; one that is live
  // elsewhere gets the same fault as one that does not exist.
  if (found == contexts_.end() || found->second.connection != connection ||
      found->second.interface_id.uuid != header.interface_id.uuid) {
    return Code(Fault::kContextMismatch);
  }
  return 0;
}

OutgoingReply Dispatcher::Dispatch(std::uint64_t connection, const PeerCredentials& peer, const CallHeader& header,
                                   std::span<const std::uint8_t> payload) {
  std::uint32_t fault = 0;
  const Procedure* procedure = Find(header, fault);
  if (procedure == nullptr) return MakeFaultReply(fault, header.context);
  if (procedure->context == ContextUse::kRequired) {
    if (const auto mismatch = CheckContext(connection, header); mismatch != 0) {
      return MakeFaultReply(mismatch, header.context);
    }
  }

  // The handler merely sets flags here. They are applied after it returns, so a handler that
  // throws leaves the context maps unchanged, and contexts_mutex_ is not held while it runs.
  CallContext call(peer);
  OutgoingReply reply;
  try {
    Reply returned = procedure->handler(call, payload);
    // Payload and tail share one 32-bit size field in the reply header.
    if (returned.payload.size() + returned.tail.bytes.size() > UINT32_MAX) {
      return MakeFaultReply(Code(Fault::kCallFailed), header.context);
    }
    reply.header.code = returned.code;
    reply.payload = std::move(returned.payload);
    reply.tail = std::move(returned.tail);
  } catch (const RaisedFault& raised) {
    return MakeFaultReply(raised.code(), header.context);
  } catch (...) {
    return MakeFaultReply(Code(Fault::kCallFailed), header.context);
  }

  reply.header.context = header.context;
  const std::lock_guard lock(contexts_mutex_);
  // Closing comes before opening, so a connection at the limit of 256 can swap a context in one
  // call: the count falls to 255 and rises again. The count drops only if a context was really
  // erased.
  if (call.close_ && contexts_.erase(header.context) > 0) --open_counts_[connection];
  if (call.close_) reply.header.context = {};
  if (call.open_) {
    ContextToken token{};
    if (open_counts_[connection] >= kMaxContextsPerConnection) {
      return MakeFaultReply(Code(Fault::kServerTooBusy), header.context);
    }
    if (!NewToken(token)) return MakeFaultReply(Code(Fault::kCallFailed), header.context);
    // Records the connection and interface that CheckContext compares on later calls.
    contexts_[token] = {connection, header.interface_id};
    ++open_counts_[connection];
    reply.header.context = token;
  }
  reply.header.payload_size = static_cast<std::uint32_t>(reply.payload.size() + reply.tail.bytes.size());
  return reply;
}

void Dispatcher::Rundown(std::uint64_t connection) {
  const std::lock_guard lock(contexts_mutex_);
  std::erase_if(contexts_, [&](const auto& entry) { return entry.second.connection == connection; });
  open_counts_.erase(connection);
}

}  // namespace platform::rpc
