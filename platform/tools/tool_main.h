#pragma once

#include "platform/tools/tool_result.h"

#include <functional>
#include <string>
#include <vector>

namespace platform::tools {

// Runs a tool over argv[1..], prints its output to standard output and
// returns its exit code.
int ToolMain(int argc, char** argv, const std::function<ToolResult(const std::vector<std::string>&)>& tool);

}  // namespace platform::tools
