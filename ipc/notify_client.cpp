/*
 * Sends the service's notifications to one client over a connection that the binding owns. Each
 * notification method lays its arguments out as a payload, in the order the decoders of
 * ClientNotifyInterface read them, and hands it to Call, which waits for the reply. Arguments that
 * fail a range or length check are refused before anything is sent. Transport errors and local
 * refusals both come back in the error part of CallOutcome, apart from the code the client's
 * routine returned.
 */
#include "ipc/notify_client.h"

#include "ipc/stub_support.h"
#include "platform/rpc/fault.h"
#include "platform/rpc/marshal.h"

#include <utility>

namespace ipc {
namespace {

using platform::rpc::Fault;
using platform::rpc::Writer;

// The code of 0 means nothing here; the error is what tells the caller that the notification was
// not sent.
CallOutcome OutOfRange() { return {make_error_code(Fault::kEnumValueOutOfRange), 0}; }

}  // namespace

// `out` is assigned only once the connection stands, so after an error it still holds what it held
// before.
std::error_code ClientNotifyBinding::Connect(const std::filesystem::path& endpoint,
                                             std::chrono::milliseconds connect_timeout,
                                             std::chrono::milliseconds call_timeout,
                                             std::unique_ptr<ClientNotifyBinding>& out) {
  std::unique_ptr<platform::rpc::ClientConnection> connection;
  if (const auto error = platform::rpc::ClientConnection::Connect(endpoint, connect_timeout, connection)) return error;
  out = std::make_unique<ClientNotifyBinding>(std::move(connection), call_timeout);
  return {};
}

std::error_code ClientNotifyBinding::ConnectOwned(const std::filesystem::path& endpoint, uid_t owner,
                                                  std::chrono::milliseconds connect_timeout,
                                                  std::chrono::milliseconds call_timeout,
                                                  std::unique_ptr<ClientNotifyBinding>& out) {
  std::unique_ptr<platform::rpc::ClientConnection> connection;
  // The endpoint is split because folder and socket name are passed separately:
  // "/run/user/1000/veilpath/x" becomes the folder "/run/user/1000/veilpath" and the name "x".
  if (const auto error = platform::rpc::ClientConnection::ConnectOwned(
          endpoint.parent_path(), endpoint.filename().string(), owner, connect_timeout, connection)) {
    return error;
  }
  out = std::make_unique<ClientNotifyBinding>(std::move(connection), call_timeout);
  return {};
}

ClientNotifyBinding::ClientNotifyBinding(std::unique_ptr<platform::rpc::ClientConnection> connection,
                                         std::chrono::milliseconds call_timeout)
    : connection_(std::move(connection)), call_timeout_(call_timeout) {}

// The context argument stays empty because the client serves these procedures without a session.
// On an error the reply's code is not used and 0 is returned in its place, so callers must test
// the error before they take 0 for success.
CallOutcome ClientNotifyBinding::Call(ClientNotify procedure, std::span<const std::uint8_t> payload) {
  platform::rpc::ReplyMessage reply;
  const auto error = connection_->Call(kClientNotifyInterfaceId, static_cast<std::uint32_t>(procedure), {}, payload,
                                       {call_timeout_, 0}, reply);
  return {error, error ? 0 : reply.code};
}

CallOutcome ClientNotifyBinding::NotifyStateNotice(const StateNotice& notice) {
  if (!HasEnum16Values(notice)) return OutOfRange();
  return Call(ClientNotify::NotifyStateNotice, RecordBytes(notice));
}

CallOutcome ClientNotifyBinding::NotifyServiceStopping() { return Call(ClientNotify::NotifyServiceStopping, {}); }

CallOutcome ClientNotifyBinding::NotifyServerListChanged() { return Call(ClientNotify::NotifyServerListChanged, {}); }

CallOutcome ClientNotifyBinding::NotifyServerPinged(const ServerWireRecord& server) {
  return Call(ClientNotify::NotifyServerPinged, RecordBytes(server));
}

CallOutcome ClientNotifyBinding::NotifyErrorChanged(Enum16 raised_on_init_thread, Enum16 error) {
  // Both values are checked before either is written, since the casts below keep only the low 16
  // bits: 65537 would otherwise go out as 1.
  if (!IsEnum16(raised_on_init_thread) || !IsEnum16(error)) return OutOfRange();
  Writer in;
  in.U16(static_cast<std::uint16_t>(raised_on_init_thread));
  in.U16(static_cast<std::uint16_t>(error));
  return Call(ClientNotify::NotifyErrorChanged, in.Take());
}

CallOutcome ClientNotifyBinding::NotifyStateChanged(Enum16 state) {
  if (!IsEnum16(state)) return OutOfRange();
  Writer in;
  in.U16(static_cast<std::uint16_t>(state));
  return Call(ClientNotify::NotifyStateChanged, in.Take());
}

CallOutcome ClientNotifyBinding::NotifyStatusChanged(const ServiceStatusRecord& status) {
  if (!HasEnum16Values(status)) return OutOfRange();
  return Call(ClientNotify::NotifyStatusChanged, RecordBytes(status));
}

CallOutcome ClientNotifyBinding::NotifyToaster(Enum16 kind, std::wstring_view text) {
  if (!IsEnum16(kind)) return OutOfRange();
  const std::u16string units = stub::StringParameter(text);
  // The length is measured after conversion because the limit counts UTF-16 units, and a character
  // outside the basic plane takes two of them. At the limit of 2147483644 units the payload is 2 +
  // 4 + 4294967288 = 4294967294 bytes, which still fits a 32-bit size.
  if (units.size() > kMaxToasterTextUnits) return {make_error_code(Fault::kInvalidBound), 0};
  Writer in;
  in.U16(static_cast<std::uint16_t>(kind));
  in.Text(units);
  return Call(ClientNotify::NotifyToaster, in.Take());
}

}  // namespace ipc
