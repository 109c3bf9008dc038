#pragma once

#include "platform/os/unique_fd.h"

#include <memory>
#include <system_error>

namespace platform::net {

// The kernel's notices of address changes (an IPv4 or IPv6 address added to
// or removed from any link) in the calling thread's network namespace: a
// netlink socket of the groups RTMGRP_IPV4_IFADDR and RTMGRP_IPV6_IFADDR.
class AddressChanges {
 public:
  static std::error_code Open(std::unique_ptr<AddressChanges>& out);
  explicit AddressChanges(platform::os::UniqueFd socket) : socket_(std::move(socket)) {}

  // Readable when notices arrived.
  [[nodiscard]] int get() const { return socket_.get(); }

  // Reads what arrived, without waiting: `changed` tells whether any of it
  // was an address change. Notices the socket had no room for (ENOBUFS) count
  // as a change. Any other failure is returned; the socket is no use then.
  std::error_code Read(bool& changed);

 private:
  platform::os::UniqueFd socket_;
};

}  // namespace platform::net
