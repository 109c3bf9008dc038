/*
 * Names the endpoint and folder where a client listens, and builds the table of procedures it
 * serves there. For each notification an entry decodes the payload in full, checks enum values
 * where the arguments have them, and only then runs the matching routine of ClientNotifyRoutines.
 * The routine's return value becomes the reply's code, and the reply has no payload. No entry asks
 * for a session context, so a caller can notify as soon as it is connected.
 */
#include "ipc/notify_interface.h"

#include "ipc/stub_support.h"
#include "platform/os/system_paths.h"

#include <functional>
#include <string>
#include <utility>

namespace ipc {
namespace {

using platform::rpc::CallContext;
using platform::rpc::ContextUse;
using platform::rpc::Procedure;
using platform::rpc::Reader;
using platform::rpc::Reply;

constexpr std::wstring_view kEndpointPrefix = L"VeilpathStandaloneEndpoint_";
constexpr std::size_t kEndpointBuffer = 32;  // wide characters, terminator included

// A procedure whose payload of at most `max_payload` bytes `routine` decodes
// whole before it acts.
Procedure Notice(ClientNotify number, std::size_t max_payload, std::function<std::uint32_t(Reader& in)> routine) {
  return {static_cast<std::uint32_t>(number), ContextUse::kNone, max_payload,
          [routine = std::move(routine)](CallContext&, std::span<const std::uint8_t> payload) {
            Reader in(payload);
            return Reply{routine(in), {}};
          }};
}

template <typename Record>
Record ReadWholeRecord(Reader& in) {
  // The end check makes the size exact: the payload limit stops longer input and the read faults
  // on shorter input, so the payload must be one record and nothing else.
  const auto record = stub::ReadRecord<Record>(in);
  stub::RequireEnd(in);
  return record;
}

void RequireEnum16Values(bool in_range) {
  if (!in_range) throw platform::rpc::RaisedFault(platform::rpc::Fault::kEnumValueOutOfRange);
}

}  // namespace

std::optional<std::wstring> ClientNotifyEndpointName(std::uint32_t session_id) {
  std::wstring name(kEndpointPrefix);
  name += std::to_wstring(session_id);
  // The prefix has 27 characters. Session 9999 gives 31, or 32 with the terminator, and fits;
  // session 10000 needs 33 and yields no name.
  if (name.size() + 1 > kEndpointBuffer) return std::nullopt;
  return name;
}

std::filesystem::path ClientNotifyFolder(uid_t uid) {
  // This only forms the path; the folder is neither created nor checked here.
  return platform::os::SystemPaths::Root() / "run/user" / std::to_string(uid) / "veilpath";
}

// The lambdas hold `routines` by reference, so it must outlive the returned interface.
platform::rpc::Interface ClientNotifyInterface(ClientNotifyRoutines& routines) {
  platform::rpc::Interface served{kClientNotifyInterfaceId, {}};
  auto& procedures = served.procedures;
  procedures.push_back(Notice(ClientNotify::NotifyStateNotice, sizeof(StateNotice), [&routines](Reader& in) {
    const auto notice = ReadWholeRecord<StateNotice>(in);
    // Decoding comes first, so a payload of the wrong size faults as bad data before its enum
    // values are looked at.
    RequireEnum16Values(HasEnum16Values(notice));
    return routines.NotifyStateNotice(notice);
  }));
  procedures.push_back(Notice(ClientNotify::NotifyServiceStopping, 0,
                              [&routines](Reader&) { return routines.NotifyServiceStopping(); }));
  procedures.push_back(Notice(ClientNotify::NotifyServerListChanged, 0,
                              [&routines](Reader&) { return routines.NotifyServerListChanged(); }));
  procedures.push_back(Notice(ClientNotify::NotifyServerPinged, sizeof(ServerWireRecord), [&routines](Reader& in) {
    return routines.NotifyServerPinged(ReadWholeRecord<ServerWireRecord>(in));
  }));
  procedures.push_back(Notice(ClientNotify::NotifyErrorChanged, 4, [&routines](Reader& in) {
    // The two reads are separate statements to keep the wire order, which the client stub's two
    // U16 writes must match; together they fill the 4-byte limit.
    const Enum16 raised_on_init_thread = stub::ReadEnum16(in);
    const Enum16 error = stub::ReadEnum16(in);
    stub::RequireEnd(in);
    return routines.NotifyErrorChanged(raised_on_init_thread, error);
  }));
  procedures.push_back(Notice(ClientNotify::NotifyStateChanged, 2, [&routines](Reader& in) {
    const Enum16 state = stub::ReadEnum16(in);
    stub::RequireEnd(in);
    return routines.NotifyStateChanged(state);
  }));
  procedures.push_back(Notice(ClientNotify::NotifyStatusChanged, sizeof(ServiceStatusRecord), [&routines](Reader& in) {
    const auto status = ReadWholeRecord<ServiceStatusRecord>(in);
    RequireEnum16Values(HasEnum16Values(status));
    return routines.NotifyStatusChanged(status);
  }));
  procedures.push_back(
      Notice(ClientNotify::NotifyToaster, 2 + stub::TextSize(kMaxToasterTextUnits), [&routines](Reader& in) {
        const Enum16 kind = stub::ReadEnum16(in);
        const std::wstring text = stub::ReadText(in, kMaxToasterTextUnits);
        stub::RequireEnd(in);
        // The routine gets a view of this local string, so it must copy the text if it needs it
        // after returning.
        return routines.NotifyToaster(kind, text);
      }));
  return served;
}

}  // namespace ipc
