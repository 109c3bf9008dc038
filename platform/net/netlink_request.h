#pragma once

#include <linux/netlink.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

// One rtnetlink change request (a link or a route), sent and acknowledged in
// the calling thread's network namespace.
namespace platform::net {

class NetlinkRequest {
 public:
  // `fixed` is the family header (ifinfomsg, rtmsg) that follows the netlink header.
  template <typename Fixed>
  NetlinkRequest(std::uint16_t type, std::uint16_t flags, const Fixed& fixed)
      : NetlinkRequest(type, flags, std::as_bytes(std::span(&fixed, 1))) {}

  void AddAttribute(std::uint16_t type, std::span<const std::byte> value);
  // A text attribute ends with its NUL, as the kernel expects of names.
  void AddText(std::uint16_t type, std::string_view text);
  void AddNumber(std::uint16_t type, std::uint32_t number);

  // Sends the request and waits for the kernel's acknowledgement.
  std::error_code Send() const;

 private:
  NetlinkRequest(std::uint16_t type, std::uint16_t flags, std::span<const std::byte> fixed);
  void Append(std::span<const std::byte> bytes);

  std::vector<std::byte> bytes_;
};

}  // namespace platform::net
