/*
 * Runs RunTapinstall through ToolMain; the lambda adds the DNS backend, which the remove command
 * needs.
 */
#include "platform/net/dns_settings.h"
#include "platform/tools/tap_commands.h"
#include "platform/tools/tool_main.h"

int main(int argc, char** argv) {
  using namespace platform::tools;
  return ToolMain(argc, argv, [](const std::vector<std::string>& arguments) {
    return RunTapinstall(arguments, *platform::net::MachineDnsBackend(platform::registry::kProductKey));
  });
}
