#pragma once

#include <atomic>

// Two facts about the machine that the connection reads without a lock.
namespace Veilpath {

// Part of the connection object; the refresh loop's detached threads write
// it, so whoever starts them keeps the owner alive while they run.
struct NetworkFlags {
  // Whether OpenVPN is told to block DNS outside the tunnel; true until decided.
  std::atomic<bool> BlockOutsideDns{true};
  // Whether the machine has an IPv6 address other than link-local and loopback.
  std::atomic<bool> HasGlobalIpv6{false};
};

// Once per start of the refresh loop: by the setting DisableBlockOutsideDNS
// and the system's version.
void DecideBlockOutsideDns(NetworkFlags& flags);

// After every good refresh pass: whether any adapter has a global IPv6 address.
void DetectGlobalIpv6(NetworkFlags& flags);

}  // namespace Veilpath
