// A connection's bytes as the service reads them: call frames decoded,
// admitted against their procedure's limit and run through both interfaces'
// server stubs. A frame whose context byte 0 is 1 carries the session the
// harness opened, so that the session's procedures are reached too.
#include "ipc/command_interface.h"
#include "ipc/notify_interface.h"
#include "platform/rpc/dispatcher.h"
#include "platform/rpc/frame.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

// Answers every call as a service with a three-entry list would.
class Routines final : public ipc::ServiceCommandRoutines, public ipc::ClientNotifyRoutines {
 public:
  std::uint32_t SvcWriteUserSetting(std::wstring_view, std::wstring_view, std::wstring_view) override { return 0; }
  std::uint32_t SvcSetDesktopShortcut(const platform::rpc::PeerCredentials&, bool) override { return 0; }
  std::uint32_t SvcRequestStatusRefresh() override { return 0; }
  std::uint32_t SvcReloadBackendSettings() override { return 0; }
  std::uint32_t SvcPingServer(const ipc::ServerWireRecord&, ipc::Enum16) override { return 0; }
  std::uint32_t SvcPingServers(std::span<const ipc::ServerWireRecord>, ipc::Enum16) override { return 0; }
  std::uint32_t SvcConnectToServer(std::int32_t) override { return 0; }
  std::uint32_t SvcConnectToOptimalLocation() override { return 0; }
  std::uint32_t SvcDisconnectFromServer() override { return 0; }
  // The count matches the three records that SvcGetServerList hands out, so a count call and a
  // list call agree.
  std::uint32_t SvcGetServerCount(std::int32_t& count) override {
    count = 3;
    return 0;
  }
  // The number of records is written before the count is judged, so a refused call reports it too:
  // a count of 0 gives 87, any other below 3 gives 122, both with 3 in written. From 3 up the
  // reply shares one vector of three zeroed records, however large the count is.
  std::uint32_t SvcGetServerList(std::int32_t count, ipc::ServerRecords& servers, std::int32_t& written) override {
    written = 3;
    if (count == 0) return 87;
    if (count < 3) return 122;
    servers = std::make_shared<const std::vector<ipc::ServerWireRecord>>(3, ipc::ZeroRecord<ipc::ServerWireRecord>());
    return 0;
  }
  std::uint32_t SvcGetServiceStatus(ipc::ServiceStatusRecord& status) override {
    status.State = 2;
    return 0;
  }
  std::uint32_t SvcRefreshStatusIfIdle() override { return 0; }
  std::uint32_t SvcRequestOptimalLocationRefresh() override { return 0; }
  std::uint32_t NotifyStateNotice(const ipc::StateNotice&) override { return 0; }
  std::uint32_t NotifyServiceStopping() override { return 0; }
  std::uint32_t NotifyServerListChanged() override { return 0; }
  std::uint32_t NotifyServerPinged(const ipc::ServerWireRecord&) override { return 0; }
  std::uint32_t NotifyErrorChanged(ipc::Enum16, ipc::Enum16) override { return 0; }
  std::uint32_t NotifyStateChanged(ipc::Enum16) override { return 0; }
  std::uint32_t NotifyStatusChanged(const ipc::ServiceStatusRecord&) override { return 0; }
  std::uint32_t NotifyToaster(ipc::Enum16, std::wstring_view) override { return 0; }
};

// Opening the session, the fuzzed calls and the rundown all name this one connection, so they act
// on the same connection's state.
constexpr std::uint64_t kConnection = 1;

}  // namespace

// The routines keep no state and can outlive a run, while the dispatcher is built anew, so no
// session passes from one input to the next.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Routines routines;
  platform::rpc::Dispatcher dispatcher({ipc::ServiceCommandInterface(routines), ipc::ClientNotifyInterface(routines)});
  const platform::rpc::PeerCredentials peer{};
  platform::rpc::CallHeader open{ipc::kServiceCommandInterfaceId, 0, {}, 0};
  const auto session = dispatcher.Dispatch(kConnection, peer, open, {}).header.context;

  std::span<const std::uint8_t> input(data, size);
  while (input.size() >= platform::rpc::kCallHeaderSize) {
    // The loop condition guarantees the bytes of this fixed-size header; a shorter rest ends the
    // loop.
    auto header = platform::rpc::DecodeCallHeader(input.first<platform::rpc::kCallHeaderSize>());
    input = input.subspan(platform::rpc::kCallHeaderSize);
    if (!header) break;  // the server answers and closes the connection
    if (header->context[0] == 1) header->context = session;
    const auto admission = dispatcher.Admit(*header);
    // Both bounds come before the payload is cut, since first() and subspan() must not go past the
    // span: a header that announces 100 bytes with 40 left ends the loop.
    if (header->payload_size > admission.payload_limit || header->payload_size > input.size()) break;
    const auto payload = input.first(header->payload_size);
    input = input.subspan(header->payload_size);
    // The refused call's payload is already skipped here, so the next header is read from the
    // right place.
    if (admission.fault != 0) continue;
    const auto reply = dispatcher.Dispatch(kConnection, peer, *header, payload);
    // A reply's bytes lie in two parts, and its header must announce their sum.
    const auto sent = reply.payload.size() + reply.tail.bytes.size();
    if (reply.header.payload_size != sent) std::abort();
    if (reply.header.kind == platform::rpc::ReplyKind::kFault && sent != 0) std::abort();
    if (sent > ipc::ServerListReplySize(ipc::kMaxServerRecords)) std::abort();
  }
  // Leaving the loop by a break also comes here, so the connection is run down while its
  // dispatcher still exists.
  dispatcher.Rundown(kConnection);
  return 0;
}
