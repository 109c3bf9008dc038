// Every command line the engine builds, with outside values (the adapter's
// name, the back end's DNS address, host, ports and cipher, the data folder)
// in it, through the stand-in tools' own splitter and parsers: each value
// comes back as it went in, as one argument, and a tool that accepts the
// line reads exactly the engine's values.
#include "fuzz/fuzz_input.h"
#include "platform/net/ip_address.h"
#include "platform/net/link.h"
#include "platform/os/utf8.h"
#include "platform/tools/command_line.h"
#include "platform/tools/netsh_command.h"
#include "platform/tools/openvpn_launcher.h"
#include "service/engine/common/vpn_exception.h"
#include "service/engine/connection/openvpn_command_line.h"
#include "service/engine/setup/netsh_commands.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace {

namespace tools = platform::tools;
using platform::os::Utf8FromWide;
using platform::os::WideFromUtf8;

// The words after "netsh", as the tool receives them; the tagged last word must be the adapter.
std::vector<std::string> NetshArguments(const std::wstring& line, std::wstring_view last_tag,
                                        const std::wstring& adapter) {
  const auto words = tools::SplitCommandLine(std::wstring_view(line));
  if (words.size() < 2 || words.front() != L"netsh" || words.back() != std::wstring(last_tag) + adapter) std::abort();
  std::vector<std::string> arguments;
  for (std::size_t i = 1; i < words.size(); ++i) arguments.push_back(Utf8FromWide(words[i]));
  return arguments;
}

template <typename Command>
std::optional<Command> Parsed(const std::vector<std::string>& arguments, bool must_parse) {
  const auto parse = tools::ParseNetsh(arguments);
  if (must_parse && !parse.ok) std::abort();
  if (!parse.ok) return std::nullopt;
  const auto* command = std::get_if<Command>(&parse.command);
  if (command == nullptr) std::abort();
  return *command;
}

void CheckNetshLines(const std::wstring& adapter, const std::string& dns_address) {
  const std::string link = Utf8FromWide(adapter);
  const bool valid_link = platform::net::IsValidLinkName(link);
  // SetTapDns hands on only an IP literal.
  if (platform::net::IsIpAddress(dns_address)) {
    for (const bool old_windows : {false, true}) {
      const auto line = Veilpath::SetTapDnsCommandLine(WideFromUtf8(dns_address), adapter, old_windows);
      if (const auto set = Parsed<tools::SetDnsServer>(NetshArguments(line, L"name=", adapter), valid_link)) {
        if (set->link != link || set->address != dns_address) std::abort();
      }
    }
  }
  for (const std::wstring next_hop : {L"fe80::8", L""}) {
    const auto line = Veilpath::AddIpv6RouteCommandLine(L"2000::/3", next_hop, adapter);
    if (const auto route =
            Parsed<tools::AddIpv6RouteCommand>(NetshArguments(line, L"interface=", adapter), valid_link)) {
      if (route->link != link || route->prefix != "2000::/3" || route->next_hop != Utf8FromWide(next_hop)) {
        std::abort();
      }
    }
  }
  const auto rename = Veilpath::RenameTapAdapterCommandLine(adapter);
  if (const auto renamed = Parsed<tools::RenameInterface>(NetshArguments(rename, L"name=", adapter), valid_link)) {
    if (renamed->link != link || renamed->new_name != "Veilpath") std::abort();
  }
}

void CheckOpenVpnLine(Veilpath::fuzzing::FuzzInput& input) {
  Veilpath::OpenVpnCommandLineInput line_input;
  line_input.files_folder = WideFromUtf8(input.Field()) + L"/Veilpath/";
  line_input.config_file = line_input.files_folder + L"client.ipapi.ovpn";
  line_input.server.HostName = WideFromUtf8(input.Field());
  line_input.cipher = WideFromUtf8(input.Field());
  const std::uint8_t flags = input.Byte();
  line_input.block_outside_dns = (flags & 1) != 0;
  line_input.verbose = (flags & 2) != 0;
  for (std::uint8_t count = input.Byte() % 4; count > 0; --count) {
    const auto high = input.Byte();
    const std::int32_t port = (high << 8 | input.Byte()) - (flags & 4 ? 1 : 0);
    line_input.server.Ports.push_back({.Port = port, .Tcp = (flags & 8) != 0});
  }
  Veilpath::OpenVpnCommandLine line;
  try {
    line = Veilpath::BuildOpenVpnCommandLine(line_input);
  } catch (const Veilpath::VpnException&) {
    return;
  }
  // The logged text and the argument vector are one and the same line.
  std::vector<std::string> split;
  for (const auto& word : tools::SplitCommandLine(std::wstring_view(line.text))) split.push_back(Utf8FromWide(word));
  if (split != line.arguments) std::abort();

  // The launcher drops only the Windows options and keeps every other word in its place.
  const auto launched = tools::OpenVpnArguments(line.arguments, "vptun0");
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < line.arguments.size(); ++i) {
    if (line.arguments[i] == "--service") {
      i += 2;
      continue;
    }
    if (line.arguments[i] != "--block-outside-dns") expected.push_back(line.arguments[i]);
  }
  expected.insert(expected.end(),
                  {"--connect-retry", "1", "3", "--dev", "vptun0", "--dev-type", "tun", "--script-security", "0"});
  if (launched != expected) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::wcerr.rdbuf(nullptr);  // refusals are reported there; only the invariants matter here
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Veilpath::fuzzing::FuzzInput input(data, size);
  const std::wstring adapter = WideFromUtf8(input.Field());
  const std::string dns_address(input.Field());
  CheckNetshLines(adapter, dns_address);
  CheckOpenVpnLine(input);

  // Any text quoted for a command line splits back to itself.
  const std::string text(input.Rest());
  const auto words = tools::SplitCommandLine("x=" + tools::QuoteArgument(text) + " y");
  if (words.size() != 2 || words[0] != "x=" + text || words[1] != "y") std::abort();
  return 0;
}
