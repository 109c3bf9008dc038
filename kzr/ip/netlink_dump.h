#pragma once

#include "kzr/ip/address.h"

#include <cstdint>
#include <string>
#include <vector>

// The kernel's own view of the network interfaces of this process's network
// namespace, read over rtnetlink (what getifaddrs reads too, plus the alias).
namespace ip::detail {

struct LinkRecord {
  std::uint32_t index = 0;
  std::string name;
  std::string alias;  // empty when none is set
  std::uint32_t flags = 0;  // IFF_*
};

struct AddressRecord {
  std::uint32_t index = 0;
  address value;
};

// 0 on success, else a Win32 number.
std::uint32_t DumpLinks(std::vector<LinkRecord>& links);
std::uint32_t DumpAddresses(std::vector<AddressRecord>& addresses);

}  // namespace ip::detail
