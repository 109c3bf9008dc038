/*
 * Carries out parsed netsh commands through the network layer and words the results as netsh does.
 * RunNetsh stops at a syntax error before anything is executed; otherwise ExecuteNetsh visits the
 * command with Executor, and Outcome turns the error code into text and exit code.
 */
#include "platform/tools/netsh_actions.h"

#include "platform/net/adapter_state.h"
#include "platform/net/ipv6_route.h"
#include "platform/net/link.h"

#include <cerrno>

namespace platform::tools {
namespace {

std::string Line(std::string_view text) { return std::string(text) + "\n"; }

ToolResult Outcome(std::error_code error) {
  if (!error) return {kExitOk, Line(kNetshOk)};
  if (error.value() == ENODEV) return {kNetshFailed, Line(kNetshElementNotFound)};
  if (error.value() == EEXIST) return {kNetshFailed, Line(kNetshObjectExists)};
  return {kNetshFailed, "The requested operation failed: " + error.message() + "\n"};
}

// One overload for each alternative of NetshCommand: std::visit does not compile while one is
// missing.
struct Executor {
  net::DnsBackend& dns;

  std::error_code operator()(const SetDnsServer& command) const {
    // The index itself is not used; the lookup must succeed before the backend is asked to set
    // servers.
    std::uint32_t index = 0;
    if (const auto error = net::LinkIndex(command.link, index)) return error;
    return dns.SetServers(command.link, {command.address});
  }

  std::error_code operator()(const AddIpv6RouteCommand& command) const {
    auto route = net::ParseIpv6Prefix(command.prefix);
    if (!route) return std::make_error_code(std::errc::invalid_argument);
    // Without a next hop the route keeps what the prefix parser left there.
    if (!command.next_hop.empty()) route->next_hop = net::ParseIpv6Address(command.next_hop);
    route->link = command.link;
    return net::AddIpv6Route(*route);
  }

  std::error_code operator()(const RenameInterface& command) const {
    return net::RenameLink(command.link, command.new_name);
  }

  std::error_code operator()(const SetInterfaceAdmin& command) const {
    // Only disabling needs the DNS backend.
    return command.enabled ? net::BringLinkUp(command.link) : net::TakeLinkDown(command.link, dns);
  }
};

}  // namespace

ToolResult ExecuteNetsh(const NetshCommand& command, net::DnsBackend& dns) {
  return Outcome(std::visit(Executor{dns}, command));
}

ToolResult RunNetsh(const std::vector<std::string>& arguments, net::DnsBackend& dns) {
  const NetshParse parsed = ParseNetsh(arguments);
  if (!parsed.ok) return {kNetshFailed, Line(kNetshBadSyntax) + parsed.error + "\n"};
  return ExecuteNetsh(parsed.command, dns);
}

}  // namespace platform::tools
