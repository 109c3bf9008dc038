// A configuration text from the back end through the engine's check: what it
// writes for OpenVPN reads back as the very directives it kept, no line of it
// is too long, and checking that text again changes nothing.
#include "service/engine/setup/openvpn_config_policy.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

std::vector<Veilpath::OpenVpnDirective> WithoutLines(std::vector<Veilpath::OpenVpnDirective> directives) {
  for (auto& directive : directives) directive.line = 0;
  return directives;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto checked = Veilpath::CheckOpenVpnConfig(text);
  if (checked.refusal) {
    if (checked.refusal->reason.empty() || !checked.text.empty() || !checked.directives.empty()) std::abort();
    return 0;
  }
  const auto again = Veilpath::ParseOpenVpnConfig(checked.text);
  if (again.refusal || WithoutLines(again.directives) != WithoutLines(checked.directives)) std::abort();
  const auto rechecked = Veilpath::CheckOpenVpnConfig(checked.text);
  if (rechecked.refusal || rechecked.text != checked.text) std::abort();
  return 0;
}
