#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// OpenVPN's output as the engine reads it: bytes into lines, each line
// classified by one table and acted on through OpenVpnOutputActions. A line
// counts only as the whole message OpenVPN prints for its event (or that
// message's fixed beginning), never as text found inside another line.
namespace Veilpath {

// What ParseOpenVpnLine tells the reader.
enum class OpenVpnLineCode : std::int32_t {
  kNothing = 1,
  kTunnelUp = 3,
  kReconnecting = 4,
};

struct ParsedOpenVpnLine {
  bool keep = true;  // false: the connection is to end
  OpenVpnLineCode code = OpenVpnLineCode::kNothing;

  bool operator==(const ParsedOpenVpnLine&) const = default;
};

// The effects of OpenVPN's lines on the connection.
class OpenVpnOutputActions {
 public:
  virtual ~OpenVpnOutputActions() = default;

  // The line as OpenVPN printed it, for the log ("OVPN: ").
  virtual void LogOpenVpnLine(std::wstring_view line) = 0;
  // A failure the line revealed; `now`: FailureTime becomes now.
  virtual void RecordFailure(std::uint32_t code, bool now) = 0;
  [[nodiscard]] virtual bool ReconnectPending() const = 0;
  virtual void SetReconnectPending(bool pending) = 0;
  // OpenVPN found no adapter: the driver is to be installed again.
  virtual void OnNoTapAdapter() = 0;
  virtual void SetConnectedAddress(const std::wstring& address) = 0;
  virtual void SetRetryWithDynamicMethod() = 0;
  // A line stopped the connection (StopReason 1 and a disconnect).
  virtual void StopConnection() = 0;
  // Code 3 and code 4; the connected handler may throw VpnException.
  virtual void OnTunnelUp() = 0;
  virtual void OnReconnecting() = 0;
};

// Failure codes that OpenVPN's lines reveal.
inline constexpr std::uint32_t kFailureNoDataRecord = 900012;  // name not resolved (no usable internet)
inline constexpr std::uint32_t kFailureHostNotFound = 900020;  // name not resolved (host not found)
inline constexpr std::uint32_t kFailureAuthRefused = 100007;   // the gateway refused the credentials

// The most text kept waiting for its line feed. OpenVPN's lines are far
// shorter; its packet marks ("WRwr", --verb 5) come without line feeds, and
// the oldest of them are dropped beyond this.
inline constexpr std::size_t kMaxPendingOutput = 16384;

// Classifies one line (without its line feed) and acts on it.
ParsedOpenVpnLine ParseOpenVpnLine(const std::wstring& line, OpenVpnOutputActions& actions);

// Appends the bytes (up to the first zero byte) to `pending` and handles
// every whole line in it; a stopping line ends the handling at once and
// leaves the rest unparsed. False when a line stopped the connection.
bool HandleOpenVpnOutput(std::string_view bytes, std::wstring& pending, OpenVpnOutputActions& actions);

// The address of a socket address as OpenVPN prints it ("[AF_INET]192.0.2.7:443",
// "[AF_INET6]2001:db8::7:1194"); nothing for any other text.
std::optional<std::wstring> PeerAddressOf(std::wstring_view socket_address);

}  // namespace Veilpath
