// A configuration file from the back end through the check that keeps
// dangerous directives from OpenVPN. A directive it names is refused on its
// own line too, and nothing placed after a refused first line hides it.
#include "service/engine/connection/openvpn_config_check.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view configuration(reinterpret_cast<const char*>(data), size);
  const auto found = Veilpath::FindRefusedDirective(configuration);
  if (found) {
    if (found->name.empty() || found->reason.empty()) std::abort();
    const auto alone = Veilpath::FindRefusedDirective(found->name + " x\n");
    if (!alone || alone->name != found->name) std::abort();
  }
  const auto first = Veilpath::FindRefusedDirective("plugin x.so\n" + std::string(configuration));
  if (!first || first->name != "plugin") std::abort();
  return 0;
}
