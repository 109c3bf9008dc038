#pragma once

#include "platform/net/dns_backend.h"
#include "platform/tools/tool_result.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::tools {

// The name-server back end the machine's settings choose.
std::shared_ptr<net::DnsBackend> MachineDnsBackend();

// Runs a tool over argv[1..], prints its output to standard output and
// returns its exit code.
int ToolMain(int argc, char** argv, const std::function<ToolResult(const std::vector<std::string>&)>& tool);

}  // namespace platform::tools
