/*
 * Builds netsh command lines for the TAP adapter and carries them out inside the process. Each
 * operation that changes something looks up the adapter's current name, stops if it is empty, lets
 * a builder make the line and passes it to RunHiddenCommand, which splits it into words again and
 * hands them to the runner. VerifyTapDns does not go through netsh: it reads the adapters' name
 * servers from the DNS back end.
 */
#include "service/engine/setup/netsh_commands.h"

#include "kzr/ip/adapter_enumerator.h"
#include "kzr/settings/property.h"
#include "platform/net/dns_backend.h"
#include "platform/net/dns_settings.h"
#include "platform/net/ip_address.h"
#include "platform/os/utf8.h"
#include "platform/tools/command_line.h"
#include "platform/tools/install_layout.h"
#include "platform/tools/netsh_actions.h"
#include "service/engine/common/log_line.h"
#include "service/engine/common/os_version.h"
#include "service/engine/common/text_conversion.h"
#include "service/engine/core/environment.h"
#include "service/engine/setup/address_text.h"
#include "service/engine/setup/network_flags.h"
#include "service/engine/setup/setup_helpers.h"
#include "service/engine/setup/tap_adapter.h"

namespace Veilpath {
namespace {

// The adapter's name in double quotes, escaped where it must be, so that the
// tool reads exactly this name back.
std::wstring NetshInterface(std::wstring_view arguments, std::wstring_view adapter) {
  // The arguments must end with the parameter that takes the name, such as "name=", because the
  // quoted name is joined on directly: name="Ethernet 2".
  std::wstring line = L"netsh interface ";
  line += arguments;
  line += platform::tools::QuoteArgument(adapter);
  return line;
}

// The arguments must start with a blank, which parts them from the context word. use_ip_context
// wins over ipv6.
std::wstring NetshIp(std::wstring_view arguments, bool ipv6, bool use_ip_context, std::wstring_view adapter) {
  std::wstring context = use_ip_context ? L"ip" : (ipv6 ? L"ipv6" : L"ipv4");
  return NetshInterface(context + std::wstring(arguments), adapter);
}

}  // namespace

std::wstring SetTapDnsCommandLine(std::wstring_view dns_address, std::wstring_view adapter, bool old_windows) {
  if (old_windows) {
    return NetshIp(L" set dns source=static addr=" + std::wstring(dns_address) + L" name=", false, true, adapter);
  }
  return NetshIp(L" set dnsservers source=static validate=no address=" + std::wstring(dns_address) + L" name=", false,
                 false, adapter);
}

std::wstring AddIpv6RouteCommandLine(std::wstring_view prefix, std::wstring_view next_hop, std::wstring_view adapter) {
  // store=active keeps the route out of the persistent store, so it does not outlast a restart.
  std::wstring arguments = L" add route store=active prefix=" + std::wstring(prefix);
  if (!next_hop.empty()) arguments += L" nexthop=" + std::wstring(next_hop);
  arguments += L" interface=";
  return NetshIp(arguments, true, false, adapter);
}

std::wstring RenameTapAdapterCommandLine(std::wstring_view adapter) {
  return NetshInterface(L" set interface newname=Veilpath name=", adapter);
}

platform::tools::ToolResult RunNetshInProcess(const std::vector<std::string>& arguments) {
  return platform::tools::RunNetsh(arguments, *platform::net::MachineDnsBackend(kzr::settings::kPropertyKey));
}

bool RunHiddenCommand(const std::wstring& command_line, const NetshRun& run) {
  LogDebugText(command_line);
  auto words = platform::tools::SplitCommandLine(std::wstring_view(command_line));
  // Only netsh's commands run, never another program.
  if (words.empty() || words.front() != platform::os::WideFromUtf8(platform::tools::kNetshFile)) {
    LogText(L"Refused to run a command of an unknown program: " + command_line);
    return false;
  }
  std::vector<std::string> arguments;
  for (std::size_t i = 1; i < words.size(); ++i) arguments.push_back(platform::os::Utf8FromWide(words[i]));
  // The runner's result is dropped, so true means only that the command was handed over, not that
  // it succeeded.
  run(arguments);
  return true;
}

void SetTapDns(const std::string& dns_address) {
  LogText(L"adding DNS address");
  // The address comes from the back end: only an address may reach the tool.
  if (!platform::net::IsIpAddress(dns_address)) {
    LogText(L"DNS address refused, it is no IP address");
    return;
  }
  const std::wstring address = to_wide(dns_address);
  const OsFlags flags = GetOsFlags();
  const std::wstring adapter = GetTapAdapterName();
  if (!adapter.empty()) RunHiddenCommand(SetTapDnsCommandLine(address, adapter, flags.IsXp || flags.IsVista));
}

bool VerifyTapDns(const std::string& dns_address) {
  const auto wanted = platform::net::ParseIpAddress(dns_address);
  if (!wanted) return false;
  const auto dns = platform::net::MachineDnsBackend(kzr::settings::kPropertyKey);
  ip::adapter_enumerator adapters;
  if (adapters.find_first() != 0) return false;
  for (ip::adapter adapter; adapters.fill_adapter(adapter) == 0;) {
    // The description is matched, not the friendly name, which RenameTapAdapter changes. Several
    // adapters may match; one holding the address is enough.
    if (adapter.description.find(L"Veilpath") == std::wstring::npos) continue;
    std::vector<std::string> servers;
    if (dns->Servers(platform::os::Utf8FromWide(adapter.friendly_name), servers)) continue;
    for (const auto& server : servers) {
      // Parsed addresses are compared rather than text, since one address can be spelled in
      // several ways, such as fe80::8 and fe80:0:0:0:0:0:0:8.
      if (SameAddress(platform::net::ParseIpAddress(server), *wanted)) return true;
    }
  }
  return false;
}

void AddIpv6Route(const std::wstring& prefix, const std::wstring& next_hop) {
  if (GetOsFlags().IsXp) return;
  const std::wstring adapter = GetTapAdapterName();
  if (!adapter.empty()) RunHiddenCommand(AddIpv6RouteCommandLine(prefix, next_hop, adapter));
}

void BlockIpv6Traffic(const NetworkFlags& flags) {
  // The flag starts false and is set by DetectGlobalIpv6, so a call before the first detection
  // adds no route.
  if (!flags.HasGlobalIpv6.load()) return;
  if (ReadIntSetting(SettingId::DisableBlockIPv6Traffic) != 0) return;
  LogText(L"blocking IPv6 traffic");
  // 2000::/3 fixes the top three bits to 001 and so spans 2000:: up to 3fff:ffff and so on, the
  // global unicast range.
  AddIpv6Route(L"2000::/3", L"fe80::8");
}

void RenameTapAdapter() {
  // The command must name the adapter as it is called now. Later operations look the name up
  // afresh and so keep working after the change.
  const std::wstring adapter = GetTapAdapterName();
  if (!adapter.empty()) RunHiddenCommand(RenameTapAdapterCommandLine(adapter));
}

}  // namespace Veilpath
