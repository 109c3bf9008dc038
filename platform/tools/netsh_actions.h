#pragma once

#include "platform/net/dns_backend.h"
#include "platform/tools/netsh_command.h"
#include "platform/tools/tool_result.h"

#include <string>
#include <vector>

namespace platform::tools {

// The texts netsh prints.
inline constexpr std::string_view kNetshOk = "Ok.";
inline constexpr std::string_view kNetshBadSyntax =
    "The syntax supplied for this command is not valid. Check help for the correct syntax.";
inline constexpr std::string_view kNetshElementNotFound = "Element not found.";
inline constexpr std::string_view kNetshObjectExists = "The object already exists.";

// Exit code of a refused or failed command.
inline constexpr int kNetshFailed = 1;

// Carries out one parsed command on the calling thread's network namespace.
ToolResult ExecuteNetsh(const NetshCommand& command, net::DnsBackend& dns);

// Parses and carries out the arguments after the program name.
ToolResult RunNetsh(const std::vector<std::string>& arguments, net::DnsBackend& dns);

}  // namespace platform::tools
