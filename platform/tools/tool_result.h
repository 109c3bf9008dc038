#pragma once

#include <string>

namespace platform::tools {

// What a stand-in program prints and its exit code.
struct ToolResult {
  int exit_code = 0;
  std::string output;
};

// Exit codes of the device tools.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 2;
inline constexpr int kExitUsage = 3;

}  // namespace platform::tools
