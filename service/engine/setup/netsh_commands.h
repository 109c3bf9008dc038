#pragma once

#include <string>
#include <string_view>

// Network settings of the TAP adapter, made with the program folder's netsh.
// Every operation does nothing when there is no TAP adapter.
namespace Veilpath {

struct NetworkFlags;

// The command lines, for the adapter's friendly name N (always in double
// quotes, with a quote or final backslash in N escaped so that the tool's
// splitter gives N back).
std::wstring SetTapDnsCommandLine(std::wstring_view dns_address, std::wstring_view adapter, bool old_windows);
std::wstring AddIpv6RouteCommandLine(std::wstring_view prefix, std::wstring_view next_hop, std::wstring_view adapter);
std::wstring RenameTapAdapterCommandLine(std::wstring_view adapter);

// Runs a command line whose program is a tool of the program folder
// ("netsh"), by absolute path with its words as arguments, and waits up to
// 10 s. Any other program is refused. False when nothing was started.
bool RunHiddenCommand(const std::wstring& command_line);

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
