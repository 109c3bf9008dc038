/*
 * Runs one tool function over the command line and turns its result, or any standard exception it
 * throws, into output and an exit code.
 */
#include "platform/tools/tool_main.h"

#include <cstdio>
#include <exception>

namespace platform::tools {

int ToolMain(int argc, char** argv, const std::function<ToolResult(const std::vector<std::string>&)>& tool) {
  try {
    // With argc 0 both ends are argv itself, so the list is empty.
    const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
    const ToolResult result = tool(arguments);
    std::fwrite(result.output.data(), 1, result.output.size(), stdout);
    std::fflush(stdout);
    return result.exit_code;
  } catch (const std::exception& failure) {
    std::fprintf(stdout, "Failed: %s\n", failure.what());
    return kExitFailed;
  }
}

}  // namespace platform::tools
