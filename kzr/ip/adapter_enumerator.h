#pragma once

#include "kzr/ip/address.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ip {

// One network interface as the engine looks at it.
struct adapter {
  std::uint32_t index = 0;
  // The interface name ("lo", "tun0"): what network commands are given.
  std::wstring friendly_name;
  // The interface alias (`ip link set NAME alias TEXT`); empty when none. The
  // product's tunnel device is found by its alias.
  std::wstring description;
  // Administratively up with its lower layer running.
  bool up = false;
  std::vector<address> unicast_addresses;
  // The system resolver's name servers. Linux keeps one resolver list
  // (resolv.conf) for all interfaces, so every adapter carries the same list.
  std::vector<address> dns_servers;
};

// Walks a snapshot of the interfaces, in index order:
//   adapter_enumerator adapters;
//   if (adapters.find_first() == 0)
//     for (adapter a; adapters.fill_adapter(a) == 0;) ...
// The snapshot is owned by the object, so nothing needs freeing after use.
class adapter_enumerator {
 public:
  explicit adapter_enumerator(std::filesystem::path resolv_conf = "/etc/resolv.conf");

  // Takes a new snapshot and starts at its first adapter; 0 on success, 259
  // when there is no interface, else a Win32 number.
  std::uint32_t find_first();

  // Copies the current adapter and moves to the next; 259 after the last one.
  std::uint32_t fill_adapter(adapter& out);

 private:
  std::filesystem::path resolv_conf_;
  std::vector<adapter> adapters_;
  std::size_t next_ = 0;
};

}  // namespace ip
