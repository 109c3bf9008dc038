#pragma once

#include "ipc/records.h"
#include "platform/rpc/dispatcher.h"
#include "platform/rpc/frame.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// ClientNotifyInterface: the interface each client serves in its own session
// and the service calls to report changes. This is its one definition; the
// client serves it through ClientNotifyInterface(routines), the service calls
// it through the stubs of notify_client.h.
namespace ipc {

inline const platform::rpc::InterfaceId kClientNotifyInterfaceId{
    {0xd6, 0x36, 0x72, 0xe0, 0x3d, 0xa2, 0x41, 0xd9, 0x8c, 0x99, 0x7e, 0xf6, 0x1b, 0x86, 0x7a, 0xac}, 1, 0};

// Procedure numbers; 6 is reserved and never sent.
enum class ClientNotify : std::uint32_t {
  NotifyStateNotice = 0,
  NotifyServiceStopping = 1,
  NotifyServerListChanged = 2,
  NotifyServerPinged = 3,
  NotifyErrorChanged = 4,
  NotifyStateChanged = 5,
  NotifyStatusChanged = 7,
  NotifyToaster = 8,
};

// The longest toaster text, in UTF-16 units. The text is counted, not a fixed
// array, and goes whole: its only bound is what one frame's 32-bit payload
// size carries beside the kind and the count.
inline constexpr std::size_t kMaxToasterTextUnits = (UINT32_MAX - 2 - 4) / 2;

// "VeilpathStandaloneEndpoint_<session id>", formed in a buffer of 32 wide
// characters with its terminator; none for an id too long for it (five digits
// and more).
std::optional<std::wstring> ClientNotifyEndpointName(std::uint32_t session_id);

// The folder a user's client listens in: "run/user/<uid>/veilpath" under the
// system root. Only that user may write it (the client makes it 0700).
std::filesystem::path ClientNotifyFolder(uid_t uid);

// The client's side: one routine per procedure; each returns its result,
// which the service does not look at.
class ClientNotifyRoutines {
 public:
  virtual ~ClientNotifyRoutines() = default;

  virtual std::uint32_t NotifyStateNotice(const StateNotice& notice) = 0;
  virtual std::uint32_t NotifyServiceStopping() = 0;
  virtual std::uint32_t NotifyServerListChanged() = 0;
  virtual std::uint32_t NotifyServerPinged(const ServerWireRecord& server) = 0;
  virtual std::uint32_t NotifyErrorChanged(Enum16 raised_on_init_thread, Enum16 error) = 0;
  virtual std::uint32_t NotifyStateChanged(Enum16 state) = 0;
  virtual std::uint32_t NotifyStatusChanged(const ServiceStatusRecord& status) = 0;
  virtual std::uint32_t NotifyToaster(Enum16 kind, std::wstring_view text) = 0;
};

// The server stubs, as for the command interface.
platform::rpc::Interface ClientNotifyInterface(ClientNotifyRoutines& routines);

}  // namespace ipc
