/*
 * Checks the command lines of the three driver tools and passes them to the device functions. A
 * wrong word or count gives the usage text and kExitUsage before any device is touched. The two
 * tools without arguments supply the product's own hardware id.
 */
#include "platform/tools/tap_commands.h"

#include "platform/tools/command_line.h"
#include "platform/tools/tap_devices.h"

namespace platform::tools {
namespace {

ToolResult Usage(std::string_view program, std::string_view forms) {
  return {kExitUsage, "Usage: " + std::string(program) + " " + std::string(forms) + "\n"};
}

}  // namespace

ToolResult RunTapinstall(const std::vector<std::string>& arguments, net::DnsBackend& dns) {
  const auto usage = [] { return Usage("tapinstall", "find <hwid> | install <inf> <hwid> | remove <hwid>"); };
  if (arguments.empty()) return usage();
  const std::string& command = arguments.front();
  // The count is tested along with the word, so the indexes are in range and "find" without an id
  // falls through to the usage text.
  if (EqualsNoCase(command, "find") && arguments.size() == 2) return FindDevices(arguments[1]);
  if (EqualsNoCase(command, "install") && arguments.size() == 3) return InstallDevice(arguments[1], arguments[2]);
  if (EqualsNoCase(command, "remove") && arguments.size() == 2) return RemoveDevices(arguments[1], dns);
  return usage();
}

ToolResult RunAddtap(const std::vector<std::string>& arguments) {
  if (!arguments.empty()) return Usage("addtap", "(no arguments)");
  return InstallDevice(kTapInfFile, kTapHardwareId);
}

ToolResult RunDeltapall(const std::vector<std::string>& arguments, net::DnsBackend& dns) {
  if (!arguments.empty()) return Usage("deltapall", "(no arguments)");
  ToolResult result = RemoveDevices(kTapHardwareId, dns);
  // Only the text gains a heading; the exit code stays that of the removal.
  result.output = "Removing all product TAP adapters.\n" + result.output;
  return result;
}

}  // namespace platform::tools
