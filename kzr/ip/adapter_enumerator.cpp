/*
 * Takes a snapshot of the network interfaces with their addresses and name servers and hands it
 * out one adapter at a time. find_first queries the system and rewinds; fill_adapter then copies
 * entries until it returns kNoMoreItems. Later changes in the system show up only after another
 * find_first.
 */
#include "kzr/ip/adapter_enumerator.h"

#include "kzr/base/win32_error.h"
#include "kzr/ip/ip_status.h"
#include "platform/net/netlink_dump.h"
#include "platform/net/resolv_conf_dns.h"
#include "platform/os/utf8.h"
#include "platform/registry/safe_file.h"

#include <net/if.h>

#include <algorithm>
#include <cstddef>
#include <string>

namespace ip {
namespace {

constexpr std::size_t kResolvConfSizeLimit = std::size_t{1} << 20;

}  // namespace

adapter_enumerator::adapter_enumerator(std::filesystem::path resolv_conf) : resolv_conf_(std::move(resolv_conf)) {}

std::uint32_t adapter_enumerator::find_first() {
  // Emptied before the queries, so after a failed one fill_adapter reports the end and not old
  // entries.
  adapters_.clear();
  next_ = 0;
  std::vector<platform::net::LinkRecord> links;
  std::vector<platform::net::AddressRecord> addresses;
  if (const auto error = platform::net::DumpLinks(links)) return kzr::win32::FromError(error);
  if (const auto error = platform::net::DumpAddresses(addresses)) return kzr::win32::FromError(error);

  // A missing or unreadable resolver file names no servers.
  std::string resolv_conf_text;
  static_cast<void>(platform::registry::ReadWholeFile(resolv_conf_, kResolvConfSizeLimit, resolv_conf_text));
  const auto dns_servers = platform::net::ResolvConfNameServers(resolv_conf_text);

  // Sorting by index makes the order independent of the order of the dump.
  std::sort(links.begin(), links.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
  for (const auto& link : links) {
    adapter entry;
    entry.index = link.index;
    entry.friendly_name = platform::os::WideFromUtf8(link.name);
    entry.description = platform::os::WideFromUtf8(link.alias);
    // Needs both flags: an interface that is enabled but has no working link counts as down.
    entry.up = (link.flags & IFF_UP) != 0 && (link.flags & IFF_RUNNING) != 0;
    for (const auto& record : addresses) {
      // Addresses are matched by interface index; one whose interface is not in the link list is
      // left out.
      if (record.index == link.index) entry.unicast_addresses.push_back(record.value);
    }
    // The resolver file is not tied to an interface, so each adapter gets the same servers.
    entry.dns_servers = dns_servers;
    adapters_.push_back(std::move(entry));
  }
  return adapters_.empty() ? kNoMoreItems : 0;
}

std::uint32_t adapter_enumerator::fill_adapter(adapter& out) {
  // At the end, out is left untouched.
  if (next_ >= adapters_.size()) return kNoMoreItems;
  out = adapters_[next_++];
  return 0;
}

}  // namespace ip
