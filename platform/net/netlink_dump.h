#pragma once

#include "platform/net/ip_address.h"

#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

// The kernel's own view of the network interfaces of this thread's network
// namespace, read over rtnetlink (what getifaddrs reads too, plus the alias).
namespace platform::net {

struct LinkRecord {
  std::uint32_t index = 0;
  std::string name;
  std::string alias;        // empty when none is set
  std::uint32_t flags = 0;  // IFF_*
};

struct AddressRecord {
  std::uint32_t index = 0;
  IpAddress value;
};

std::error_code DumpLinks(std::vector<LinkRecord>& links);
std::error_code DumpAddresses(std::vector<AddressRecord>& addresses);

}  // namespace platform::net
