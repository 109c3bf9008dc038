/*
 * Watches for address changes through a non-blocking netlink socket: Open subscribes it to the
 * address groups, the owner waits on get() until it is readable, and Read empties the queue and
 * reduces its content to one flag.
 */
#include "platform/net/address_changes.h"

#include "platform/os/last_error.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace platform::net {

std::error_code AddressChanges::Open(std::unique_ptr<AddressChanges>& out) {
  platform::os::UniqueFd socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
  if (!socket) return platform::os::ErrnoError();
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  address.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
  // The subscription starts with the bind, so changes made before it are not reported.
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return platform::os::ErrnoError();
  }
  out = std::make_unique<AddressChanges>(std::move(socket));
  return {};
}

std::error_code AddressChanges::Read(bool& changed) {
  changed = false;
  std::array<std::byte, 8192> buffer{};
  for (;;) {
    sockaddr_nl sender{};
    socklen_t sender_size = sizeof sender;
    const ssize_t got =
        ::recvfrom(socket_.get(), buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&sender), &sender_size);
    if (got < 0 && errno == EINTR) continue;
    // An empty queue is the normal way out; `changed` keeps what the earlier datagrams of this
    // call set.
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return {};
    if (got < 0 && errno == ENOBUFS) {
      changed = true;
      continue;
    }
    if (got < 0) return platform::os::ErrnoError();
    if (got == 0) return std::make_error_code(std::errc::connection_reset);
    // Only the kernel (port 0) speaks for the addresses.
    if (sender.nl_pid != 0) continue;
    // One datagram can hold several messages, each padded to a multiple of 4 bytes: a message of
    // 70 bytes moves `at` by 72.
    for (std::size_t at = 0; at + sizeof(nlmsghdr) <= static_cast<std::size_t>(got);) {
      nlmsghdr header{};
      std::memcpy(&header, buffer.data() + at, sizeof header);
      // A length of 0 would leave `at` in place and the loop would never end.
      if (header.nlmsg_len < sizeof header || at + header.nlmsg_len > static_cast<std::size_t>(got)) break;
      if (header.nlmsg_type == RTM_NEWADDR || header.nlmsg_type == RTM_DELADDR) changed = true;
      at += NLMSG_ALIGN(header.nlmsg_len);
    }
  }
}

}  // namespace platform::net
