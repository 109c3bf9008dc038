#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace platform::os {

struct ProgramRun {
  std::uint32_t exit_code = 0;
  std::string output;  // standard output and error together
};

// Runs a program given by absolute path with an argument vector (no shell, no
// search path) and waits for it; a program still running after `limit` is
// ended and reported as timed out.
std::error_code RunProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                           ProgramRun& run, std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace platform::os
