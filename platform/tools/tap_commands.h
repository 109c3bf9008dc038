#pragma once

#include "platform/net/dns_backend.h"
#include "platform/tools/tool_result.h"

#include <string>
#include <string_view>
#include <vector>

// The command lines of the three driver tools (arguments after the program name):
//   tapinstall find <hardware id>
//   tapinstall install <inf file> <hardware id>
//   tapinstall remove <hardware id>
//   addtap              (= tapinstall install kzrTap.inf kzrTap)
//   deltapall           (= tapinstall remove kzrTap)
namespace platform::tools {

inline constexpr std::string_view kTapInfFile = "kzrTap.inf";

ToolResult RunTapinstall(const std::vector<std::string>& arguments, net::DnsBackend& dns);
ToolResult RunAddtap(const std::vector<std::string>& arguments);
ToolResult RunDeltapall(const std::vector<std::string>& arguments, net::DnsBackend& dns);

}  // namespace platform::tools
