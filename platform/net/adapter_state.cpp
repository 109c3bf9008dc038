/*
 * Looks a link up by its alias, compares its state with the wanted one and switches it only when
 * they differ, restoring its name servers whenever it is to be down.
 */
#include "platform/net/adapter_state.h"

#include "platform/net/link.h"

#include <vector>

namespace platform::net {

std::error_code BringLinkUp(std::string_view link) { return SetLinkUp(link, true); }

std::error_code TakeLinkDown(std::string_view link, DnsBackend& dns) {
  // Both steps run even when the first fails: neither may outlive the tunnel.
  const auto restored = dns.Restore(link);
  const auto down = SetLinkUp(link, false);
  // When both steps fail, the link's error is the one returned.
  return down ? down : restored;
}

AdapterChange SetAdapterState(std::string_view description, bool enable, DnsBackend& dns) {
  std::vector<LinkState> links;
  // A failed search gives kFailed; kNotFound needs a search that succeeded and found nothing.
  if (FindLinksByAlias(description, links)) return AdapterChange::kFailed;
  if (links.empty()) return AdapterChange::kNotFound;
  const LinkState& link = links.front();
  if (enable) {
    if (link.up) return AdapterChange::kUnchanged;
    return BringLinkUp(link.name) ? AdapterChange::kFailed : AdapterChange::kChanged;
  }
  if (!link.up) {
    dns.Restore(link.name);
    return AdapterChange::kUnchanged;
  }
  return TakeLinkDown(link.name, dns) ? AdapterChange::kFailed : AdapterChange::kChanged;
}

}  // namespace platform::net
