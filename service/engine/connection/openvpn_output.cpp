#include "service/engine/connection/openvpn_output.h"

#include "platform/net/ip_address.h"
#include "platform/tools/openvpn_launcher.h"
#include "service/engine/common/text_conversion.h"

#include <algorithm>

namespace Veilpath {
namespace {

constexpr ParsedOpenVpnLine kKeep{true, OpenVpnLineCode::kNothing};
constexpr ParsedOpenVpnLine kStop{false, OpenVpnLineCode::kNothing};

// What a line of the table tells.
enum class LineEvent {
  kResolveFailure,
  kInactivity,
  kNoTapAdapter,
  kPeerConnection,
  kCompletedWithErrors,
  kTunnelUp,
  kIpHelperFailed,
  kFatalError,
  kAuthFailed,
};

// How the text stands in OpenVPN's message. A message begins with OpenVPN's
// own words: text from outside (a certificate's subject or issuer, a pushed
// option, a server's reason) only ever follows them, so it can neither begin
// a message nor be taken for one.
enum class TextForm {
  kWhole,  // the message is the text
  kStart,  // the message begins with the text; what follows is OpenVPN's or the gateway's
  // The text, alone or after "[<name>] ", OpenVPN's prefix naming the gateway
  // by its certificate's common name.
  kAfterPeerName,
  kAfterPeerNameThenAddress,  // the same, then the gateway's socket address
  kErrorEnding,               // "ERROR: " ... and the text at its end
};

struct OutputRow {
  LineEvent event;
  TextForm form;
  std::wstring_view text;
};

// What the launcher prints when there is no product adapter: the first
// sentence of what OpenVPN's Windows build prints then.
constexpr std::wstring_view kNoTapWindowsAdapters = L"There are no TAP-Windows adapters on this system.";

constexpr bool SameText(std::wstring_view wide, std::string_view narrow) {
  return std::equal(wide.begin(), wide.end(), narrow.begin(), narrow.end(),
                    [](wchar_t w, char n) { return w == static_cast<unsigned char>(n); });
}
static_assert(SameText(kNoTapWindowsAdapters, platform::tools::kNoAdapterText));

// The lines the engine acts on, in the order they are tried. Those of
// OpenVPN's Windows build only (no adapter, the IP helper failures) never
// come from Debian's openvpn; the launcher prints the first.
constexpr OutputRow kOutputRows[] = {
    {LineEvent::kResolveFailure, TextForm::kStart, L"RESOLVE: Cannot resolve host address: "},
    {LineEvent::kInactivity, TextForm::kAfterPeerName, L"Inactivity timeout (--ping-restart), restarting"},
    {LineEvent::kNoTapAdapter, TextForm::kWhole, L"There are no TAP-Win32 adapters on this system."},
    {LineEvent::kNoTapAdapter, TextForm::kWhole, kNoTapWindowsAdapters},
    {LineEvent::kPeerConnection, TextForm::kAfterPeerNameThenAddress, L"Peer Connection Initiated with "},
    {LineEvent::kCompletedWithErrors, TextForm::kStart, L"Initialization Sequence Completed With Errors"},
    {LineEvent::kTunnelUp, TextForm::kWhole, L"Initialization Sequence Completed"},
    {LineEvent::kIpHelperFailed, TextForm::kErrorEnding,
     L" -- I am having trouble using the Windows 'IP helper API' to automatically set the IP address -- "
     L"consider using other --ip-win32 methods (not 'ipapi')"},
    {LineEvent::kFatalError, TextForm::kWhole, L"Exiting due to fatal error"},
    {LineEvent::kAuthFailed, TextForm::kStart, L"AUTH: Received control message: AUTH_FAILED"},
};

// Why OpenVPN could not resolve the gateway's name, by what follows the name
// in its line: the Windows build prints the Winsock error, the Linux build
// the resolver's own text in parentheses.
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

// OpenVPN builds the line naming the gateway in 256 bytes: one that long may
// have lost its end, the address.
constexpr std::size_t kPeerLineBuffer = 256;

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// The packet marks --verb 5 prints, without a line feed, before a message.
bool IsPacketMark(wchar_t c) { return c == L'R' || c == L'W' || c == L'r' || c == L'w'; }

// The text after "[<name>] " or at the message's start; nothing when
// something else stands before it.
std::optional<std::wstring_view> AfterPeerName(std::wstring_view message, std::wstring_view text) {
  const auto at = message.rfind(text);
  if (at == std::wstring_view::npos) return std::nullopt;
  const std::wstring_view name = message.substr(0, at);
  if (!name.empty() && !(name.starts_with(L'[') && name.ends_with(L"] "))) return std::nullopt;
  return message.substr(at + text.size());
}

struct RecognisedLine {
  LineEvent event;
  std::wstring_view rest;  // what follows the text in the message
};

std::optional<RecognisedLine> RecogniseMessage(std::wstring_view message) {
  for (const auto& row : kOutputRows) {
    switch (row.form) {
      case TextForm::kWhole:
        if (message == row.text) return RecognisedLine{row.event, {}};
        break;
      case TextForm::kStart:
        if (message.starts_with(row.text)) return RecognisedLine{row.event, message.substr(row.text.size())};
        break;
      case TextForm::kAfterPeerName:
        if (AfterPeerName(message, row.text) == std::wstring_view()) return RecognisedLine{row.event, {}};
        break;
      case TextForm::kAfterPeerNameThenAddress:
        if (const auto address = AfterPeerName(message, row.text);
            address && message.size() < kPeerLineBuffer - 1 && PeerAddressOf(*address)) {
          return RecognisedLine{row.event, *address};
        }
        break;
      case TextForm::kErrorEnding:
        if (message.starts_with(L"ERROR: ") && message.ends_with(row.text)) return RecognisedLine{row.event, {}};
        break;
    }
  }
  return std::nullopt;
}

// The message of a line: without the carriage return of a CR LF line end and
// after the packet marks before it; a message may itself begin with one of
// their letters ("RESOLVE: ..."), so the last may be its first.
std::optional<RecognisedLine> RecogniseLine(std::wstring_view line) {
  if (line.ends_with(L'\r')) line.remove_suffix(1);
  const auto marks = static_cast<std::size_t>(std::find_if_not(line.begin(), line.end(), IsPacketMark) - line.begin());
  if (auto recognised = RecogniseMessage(line.substr(marks))) return recognised;
  if (marks > 0) return RecogniseMessage(line.substr(marks - 1));
  return std::nullopt;
}

// The failure a resolve line names: after the name OpenVPN could not
// resolve (one word, the name and its port) comes OpenVPN's own text.
std::optional<std::uint32_t> ResolveFailureOf(std::wstring_view after_prefix) {
  const auto blank = after_prefix.find(L' ');
  if (blank == std::wstring_view::npos) return std::nullopt;
  const std::wstring_view reason = after_prefix.substr(blank);
  for (const auto& failure : kResolveFailures) {
    if (reason.find(failure.text) != std::wstring_view::npos) return failure.code;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::wstring> PeerAddressOf(std::wstring_view socket_address) {
  constexpr struct {
    std::wstring_view tag;
    platform::net::IpFamily family;
  } kFamilies[] = {{L"[AF_INET]", platform::net::IpFamily::kIpv4}, {L"[AF_INET6]", platform::net::IpFamily::kIpv6}};
  for (const auto& [tag, family] : kFamilies) {
    if (!socket_address.starts_with(tag)) continue;
    const std::wstring_view address_and_port = socket_address.substr(tag.size());
    const auto colon = address_and_port.rfind(L':');
    if (colon == std::wstring_view::npos) return std::nullopt;
    const std::wstring_view port = address_and_port.substr(colon + 1);
    if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), IsDigit)) return std::nullopt;
    const std::wstring address(address_and_port.substr(0, colon));
    const auto parsed = platform::net::ParseIpAddress(NarrowBytes(address));
    if (!parsed || parsed->family != family) return std::nullopt;
    return address;
  }
  return std::nullopt;
}

ParsedOpenVpnLine ParseOpenVpnLine(const std::wstring& line, OpenVpnOutputActions& actions) {
  actions.LogOpenVpnLine(line);
  const auto recognised = RecogniseLine(line);
  if (!recognised) return kKeep;
  switch (recognised->event) {
    case LineEvent::kResolveFailure:
      if (const auto code = ResolveFailureOf(recognised->rest)) actions.RecordFailure(*code, true);
      return kKeep;
    case LineEvent::kInactivity:
      return actions.ReconnectPending() ? ParsedOpenVpnLine{true, OpenVpnLineCode::kReconnecting} : kKeep;
    case LineEvent::kNoTapAdapter: actions.OnNoTapAdapter(); return kStop;
    case LineEvent::kPeerConnection:
      if (const auto address = PeerAddressOf(recognised->rest)) actions.SetConnectedAddress(*address);
      return kKeep;
    case LineEvent::kCompletedWithErrors: return kKeep;
    case LineEvent::kTunnelUp: actions.SetReconnectPending(false); return {true, OpenVpnLineCode::kTunnelUp};
    case LineEvent::kIpHelperFailed: actions.SetRetryWithDynamicMethod(); return kStop;
    case LineEvent::kFatalError: return kStop;
    case LineEvent::kAuthFailed: actions.RecordFailure(kFailureAuthRefused, false); return kStop;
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
