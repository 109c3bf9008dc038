#pragma once

#include "platform/os/unique_fd.h"

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace Veilpath::testing {

// The Ethernet frames that one link of the calling thread's network namespace
// sends and receives from construction on, through a raw packet socket.
class LinkCapture {
 public:
  // Throws std::runtime_error when the link or the socket is not there.
  explicit LinkCapture(const std::string& link);

  // The frames until none came for `quiet`.
  std::vector<std::string> Collect(std::chrono::milliseconds quiet) const;

 private:
  platform::os::UniqueFd socket_;
};

// What a frame shows leaving outside the tunnel: a DNS query or answer
// ("DNS 10.99.0.2 -> 10.99.0.1") or an IPv6 packet to or from an address
// beyond the link ("IPv6 2001:db8:99::2 -> ff02::1:ff00:1"); empty when none.
// Link-local and multicast-only IPv6 (the link's own neighbour and router
// chatter) is not a leak.
std::string LeakIn(std::string_view frame);

// A DNS query for `name` to a name server's port 53 (UDP, IPv4 or IPv6), and
// a TCP connection attempt to an IPv6 address: what a program's look-ups and
// connects put on the wire. Neither waits for an answer.
void SendDnsQuery(const std::string& server, const std::string& name);
void TryIpv6Connect(const std::string& address, int port);

}  // namespace Veilpath::testing
