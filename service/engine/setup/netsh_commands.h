#pragma once

#include "platform/tools/tool_result.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Network settings of the TAP adapter, made with netsh's commands. Every
// operation does nothing when there is no TAP adapter.
namespace Veilpath {

struct NetworkFlags;

// The command lines, for the adapter's friendly name N (always in double
// quotes, with a quote or final backslash in N escaped so that the tool's
// splitter gives N back).
std::wstring SetTapDnsCommandLine(std::wstring_view dns_address, std::wstring_view adapter, bool old_windows);
std::wstring AddIpv6RouteCommandLine(std::wstring_view prefix, std::wstring_view next_hop, std::wstring_view adapter);
std::wstring RenameTapAdapterCommandLine(std::wstring_view adapter);

// Carries out netsh's arguments (the words after "netsh") and gives what the
// tool would print.
using NetshRun = std::function<platform::tools::ToolResult(const std::vector<std::string>& arguments)>;

// netsh's own parser and actions, in-process, with the name-server back end
// the tool would choose: the engine never reads the tool's output, so no
// process is started (one would cost the connection about 10 ms).
platform::tools::ToolResult RunNetshInProcess(const std::vector<std::string>& arguments);

// Runs a netsh command line: its words after "netsh", split as the tool's
// command line is, go to `run`. Any other program is refused. False when
// nothing ran. The result is not looked at.
bool RunHiddenCommand(const std::wstring& command_line, const NetshRun& run = RunNetshInProcess);

// Sets the DNS server on the adapter. Only an IP address is accepted.
void SetTapDns(const std::string& dns_address);
// True when the adapter's name servers hold the address.
bool VerifyTapDns(const std::string& dns_address);

void AddIpv6Route(const std::wstring& prefix, const std::wstring& next_hop);
// Sends all global IPv6 traffic into the tunnel while it is up (the route
// goes with the adapter's link when it is disabled).
void BlockIpv6Traffic(const NetworkFlags& flags);

// Gives the adapter the name "Veilpath".
void RenameTapAdapter();

}  // namespace Veilpath
