#include "service/engine/setup/openvpn_config_policy.h"

#include "service/engine/setup/openvpn_config_ciphers.h"
#include "service/engine/setup/openvpn_config_write.h"
#include "service/engine/setup/pem_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

namespace Veilpath {
namespace {

enum class Use {
  kAllowed,
  kInlineOnly,      // its other form names a file
  kEngineSupplies,  // left out: the engine's own follows on the command line
};

struct DirectiveRule {
  std::string_view name;
  Use use;
};

constexpr auto Allowed(std::string_view name) { return DirectiveRule{name, Use::kAllowed}; }

constexpr std::array kRules{
    DirectiveRule{"remote", Use::kEngineSupplies},
    DirectiveRule{"ca", Use::kEngineSupplies},
    DirectiveRule{"cert", Use::kEngineSupplies},
    DirectiveRule{"key", Use::kEngineSupplies},
    DirectiveRule{"auth-user-pass", Use::kEngineSupplies},
    DirectiveRule{"cipher", Use::kEngineSupplies},
    DirectiveRule{"tls-auth", Use::kInlineOnly},
    DirectiveRule{"tls-crypt", Use::kInlineOnly},
    DirectiveRule{"tls-crypt-v2", Use::kInlineOnly},
    DirectiveRule{"extra-certs", Use::kInlineOnly},
    // The client and how it reaches the server.
    Allowed("client"),
    Allowed("tls-client"),
    Allowed("pull"),
    Allowed("dev"),
    Allowed("dev-type"),
    Allowed("proto"),
    Allowed("port"),
    Allowed("rport"),
    Allowed("lport"),
    Allowed("local"),
    Allowed("bind"),
    Allowed("nobind"),
    Allowed("float"),
    Allowed("remote-random"),
    Allowed("remote-random-hostname"),
    Allowed("resolv-retry"),
    Allowed("connect-retry"),
    Allowed("connect-retry-max"),
    Allowed("connect-timeout"),
    Allowed("server-poll-timeout"),
    Allowed("explicit-exit-notify"),
    Allowed("persist-key"),
    Allowed("persist-tun"),
    Allowed("persist-remote-ip"),
    Allowed("persist-local-ip"),
    // How it checks the server, its ciphers and keys.
    Allowed("remote-cert-tls"),
    Allowed("remote-cert-ku"),
    Allowed("remote-cert-eku"),
    Allowed("verify-x509-name"),
    Allowed("key-direction"),
    Allowed("tls-version-min"),
    Allowed("tls-version-max"),
    Allowed("tls-cipher"),
    Allowed("tls-ciphersuites"),
    Allowed("tls-groups"),
    Allowed("tls-cert-profile"),
    Allowed("data-ciphers"),
    Allowed("data-ciphers-fallback"),
    Allowed("ncp-ciphers"),
    Allowed("auth"),
    Allowed("auth-nocache"),
    Allowed("auth-retry"),
    Allowed("reneg-sec"),
    Allowed("reneg-bytes"),
    Allowed("reneg-pkts"),
    Allowed("hand-window"),
    Allowed("tran-window"),
    Allowed("tls-timeout"),
    Allowed("replay-window"),
    Allowed("mute-replay-warnings"),
    // Compression, timers and sizes.
    Allowed("comp-lzo"),
    Allowed("compress"),
    Allowed("allow-compression"),
    Allowed("keepalive"),
    Allowed("ping"),
    Allowed("ping-restart"),
    Allowed("ping-exit"),
    Allowed("ping-timer-rem"),
    Allowed("inactive"),
    Allowed("mssfix"),
    Allowed("fragment"),
    Allowed("tun-mtu"),
    Allowed("tun-mtu-extra"),
    Allowed("link-mtu"),
    Allowed("mtu-disc"),
    Allowed("sndbuf"),
    Allowed("rcvbuf"),
    Allowed("txqueuelen"),
    Allowed("fast-io"),
    Allowed("disable-dco"),
    // Routes and what the server may push.
    Allowed("route"),
    Allowed("route-ipv6"),
    Allowed("route-gateway"),
    Allowed("route-metric"),
    Allowed("route-delay"),
    Allowed("route-nopull"),
    Allowed("redirect-gateway"),
    Allowed("redirect-private"),
    Allowed("block-ipv6"),
    Allowed("pull-filter"),
    Allowed("dhcp-option"),
    Allowed("topology"),
    Allowed("allow-pull-fqdn"),
    Allowed("ifconfig-nowarn"),
    // Output.
    Allowed("verb"),
    Allowed("mute"),
};

// From this verbosity on OpenVPN prints the data channel keys, which would
// then reach the service log.
constexpr int kKeysVerbosity = 7;

// explicit-exit-notify's count as the engine writes it: at most
// kMaxExitNotifySeconds. Anything else OpenVPN would read as a number of its
// own (atoi) is written as the bound too.
void BoundExitNotification(OpenVpnDirective& directive) {
  if (directive.name != "explicit-exit-notify" || directive.parameters.empty()) return;
  std::string& count = directive.parameters.front();
  unsigned seconds = 0;
  const char* const end = count.data() + count.size();
  const auto [stop, error] = std::from_chars(count.data(), end, seconds);
  if (error == std::errc{} && stop == end && seconds <= static_cast<unsigned>(kMaxExitNotifySeconds)) return;
  count = std::to_string(kMaxExitNotifySeconds);
}

const DirectiveRule* RuleOf(std::string_view name) {
  const auto found = std::ranges::find(kRules, name, &DirectiveRule::name);
  return found == kRules.end() ? nullptr : &*found;
}

// A name from the back end as a refusal shows it: in quotes, cut short.
std::string Shown(std::string_view name) {
  constexpr std::size_t kShownBytes = 40;
  if (name.size() <= kShownBytes) return "\"" + std::string(name) + "\"";
  return "\"" + std::string(name.substr(0, kShownBytes)) + "...\"";
}

bool QuietEnough(const std::vector<std::string>& parameters) {
  if (parameters.empty()) return true;  // OpenVPN refuses it itself
  const std::string& level = parameters.front();
  return !level.empty() && level.size() <= 2 &&
         std::ranges::all_of(level, [](char c) { return c >= '0' && c <= '9'; }) && std::stoi(level) < kKeysVerbosity;
}

// Why the directive may not reach OpenVPN; an inline block keeps its PEM blocks only.
std::optional<std::string> Refusal(OpenVpnDirective& directive) {
  const DirectiveRule* rule = RuleOf(directive.name);
  if (!rule) return Shown(directive.name) + " is not an allowed directive";
  if (directive.inline_text) {
    if (rule->use != Use::kInlineOnly) return Shown(directive.name) + " is not allowed inline";
    auto blocks = PemBlocks(*directive.inline_text);
    if (!blocks) return Shown("<" + directive.name + ">") + " does not hold PEM text";
    directive.inline_text = std::move(blocks);
    return std::nullopt;
  }
  if (rule->use == Use::kInlineOnly) return Shown(directive.name) + " names a file; only its inline form is allowed";
  if (directive.name == "verb" && !QuietEnough(directive.parameters)) {
    return Shown(directive.name) + " above " + std::to_string(kKeysVerbosity - 1) + " prints the data channel keys";
  }
  return std::nullopt;
}

// Words the text had side by side are written apart, and tls-cipher gets its
// exclusions: OpenVPN must still read every line the engine writes whole.
std::optional<std::string> WrittenLineFault(std::string_view written) {
  for (const std::string_view line : SplitOpenVpnLines(written)) {
    if (auto fault = OpenVpnLineFault(line)) return fault;
  }
  return std::nullopt;
}

}  // namespace

CheckedOpenVpnConfig CheckOpenVpnConfig(std::string_view text) {
  ParsedOpenVpnConfig parsed = ParseOpenVpnConfig(text);
  CheckedOpenVpnConfig checked;
  const auto refuse = [&checked](OpenVpnConfigRefusal refusal) {
    checked = CheckedOpenVpnConfig{};
    checked.refusal = std::move(refusal);
    return std::move(checked);
  };
  for (OpenVpnDirective& directive : parsed.directives) {
    // Also where the engine's own value follows: the back end meant it.
    if (const auto refused = CipherRefusal(directive)) {
      return refuse({directive.line, Shown(directive.name) + std::string(refused->why) + Shown(refused->item)});
    }
    const DirectiveRule* rule = RuleOf(directive.name);
    if (rule && rule->use == Use::kEngineSupplies) continue;
    if (auto reason = Refusal(directive)) return refuse({directive.line, std::move(*reason)});
    BoundExitNotification(directive);
    std::string written = WriteOpenVpnDirective(directive);
    if (auto fault = WrittenLineFault(written)) {
      return refuse({directive.line, *fault + " once its words are written apart"});
    }
    if (ExcludeUnprotectedTlsSuites(directive)) {
      written = WriteOpenVpnDirective(directive);
      if (auto fault = WrittenLineFault(written)) {
        return refuse({directive.line, *fault + " once \"" + std::string(kTlsCipherExclusions) + "\" is added"});
      }
    }
    checked.text += written;
    checked.directives.push_back(std::move(directive));
  }
  if (parsed.refusal) return refuse(std::move(*parsed.refusal));
  return checked;
}

std::wstring OpenVpnConfigRefusalText(std::wstring_view file, const OpenVpnConfigRefusal& refusal) {
  std::wstring text = L"OpenVPN configuration " + std::wstring(file) + L" refused";
  if (refusal.line != 0) text += L", line " + std::to_wstring(refusal.line);
  // The reason is printable ASCII.
  return text + L": " + std::wstring(refusal.reason.begin(), refusal.reason.end()) + L": ";
}

}  // namespace Veilpath
