#include "service/engine/connection/openvpn_output.h"

#include "service/engine/common/text_conversion.h"

namespace Veilpath {
namespace {

bool Contains(std::wstring_view line, std::wstring_view text) { return line.find(text) != std::wstring_view::npos; }

constexpr ParsedOpenVpnLine kKeep{true, OpenVpnLineCode::kNothing};
constexpr ParsedOpenVpnLine kStop{false, OpenVpnLineCode::kNothing};

// Why OpenVPN could not resolve the gateway's name, by what its line adds to
// "Cannot resolve host address": the Windows build prints the Winsock error,
// the Linux build the resolver's own text in parentheses.
struct ResolveFailure {
  std::wstring_view text;
  std::uint32_t code;
};
constexpr ResolveFailure kResolveFailures[] = {
    {L"errCode: 11004", kFailureNoDataRecord},
    {L"errCode: 11001", kFailureHostNotFound},
    // No name server answered, or none could: the network is not usable.
    {L"(Temporary failure in name resolution)", kFailureNoDataRecord},
    // A name server answered: the name does not exist, or has no address.
    {L"(Name or service not known)", kFailureHostNotFound},
    {L"(No address associated with hostname)", kFailureHostNotFound},
};

}  // namespace

std::optional<std::wstring> PeerAddressOf(std::wstring_view line) {
  const auto bracket = line.rfind(L']');
  const auto colon = line.rfind(L':');
  // A colon before the bracket would give a negative length.
  if (bracket == std::wstring_view::npos || colon == std::wstring_view::npos || colon < bracket) return std::nullopt;
  return std::wstring(line.substr(bracket + 1, colon - bracket - 1));
}

ParsedOpenVpnLine ParseOpenVpnLine(const std::wstring& line, OpenVpnOutputActions& actions) {
  actions.LogOpenVpnLine(line);
  // These only record a failure; the line is looked at further.
  if (Contains(line, L"Cannot resolve host address")) {
    for (const auto& failure : kResolveFailures) {
      if (Contains(line, failure.text)) actions.RecordFailure(failure.code, true);
    }
  }
  if (Contains(line, L"Inactivity timeout") && actions.ReconnectPending()) {
    return {true, OpenVpnLineCode::kReconnecting};
  }
  if (Contains(line, L"There are no TAP-Win32 adapters on this system") ||
      Contains(line, L"There are no TAP-Windows adapters on this system")) {
    actions.OnNoTapAdapter();
    return kStop;
  }
  if (Contains(line, L"Peer Connection Initiated with ")) {
    if (const auto address = PeerAddressOf(line)) {
      actions.SetConnectedAddress(*address);
      return kKeep;
    }
  }
  // "With Errors" contains the plain text: it must be tested first.
  if (Contains(line, L"Initialization Sequence Completed With Errors")) return kKeep;
  if (Contains(line, L"Initialization Sequence Completed")) {
    actions.SetReconnectPending(false);
    return {true, OpenVpnLineCode::kTunnelUp};
  }
  if (Contains(line, L"'IP helper API'")) {
    actions.SetRetryWithDynamicMethod();
    return kStop;
  }
  if (Contains(line, L"Exiting due to fatal error")) return kStop;
  if (Contains(line, L"AUTH: Received control message: AUTH_FAILED")) {
    actions.RecordFailure(kFailureAuthRefused, false);
    return kStop;
  }
  return kKeep;
}

bool HandleOpenVpnOutput(std::string_view bytes, std::wstring& pending, OpenVpnOutputActions& actions) {
  if (const auto zero = bytes.find('\0'); zero != std::string_view::npos) bytes = bytes.substr(0, zero);
  pending += WidenBytes(bytes);
  while (!pending.empty()) {
    const auto end = pending.find(L'\n');
    if (end == std::wstring::npos) {
      if (pending.size() > kMaxPendingOutput) pending.erase(0, pending.size() - kMaxPendingOutput);
      return true;
    }
    const std::wstring line = pending.substr(0, end);
    pending.erase(0, end + 1);
    if (line.empty() || line == L"\r") continue;
    const ParsedOpenVpnLine parsed = ParseOpenVpnLine(line, actions);
    if (!parsed.keep) {
      actions.StopConnection();
      return false;
    }
    if (parsed.code == OpenVpnLineCode::kTunnelUp) actions.OnTunnelUp();
    if (parsed.code == OpenVpnLineCode::kReconnecting) actions.OnReconnecting();
  }
  return true;
}

}  // namespace Veilpath
