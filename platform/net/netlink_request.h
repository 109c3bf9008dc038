#pragma once

#include <linux/netlink.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

// One rtnetlink request (a change of a link or a route, or a dump of the
// links or addresses), sent in the calling thread's network namespace.
namespace platform::net {

// Netlink pads headers and attributes to four bytes.
constexpr std::size_t NetlinkAligned(std::size_t size) { return (size + 3) & ~std::size_t{3}; }

// One message of the kernel's answer: its type and the bytes after its header.
struct NetlinkMessage {
  std::uint16_t type = 0;
  std::span<const std::byte> body;
};

class NetlinkRequest {
 public:
  using MessageHandler = std::function<void(const NetlinkMessage& message)>;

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
  // Sends it as a dump request and hands every message of the answer to
  // `on_message` until the dump ends.
  std::error_code Dump(const MessageHandler& on_message) const;

 private:
  NetlinkRequest(std::uint16_t type, std::uint16_t flags, std::span<const std::byte> fixed);
  void Append(std::span<const std::byte> bytes);
  std::error_code Exchange(std::uint16_t flags, const MessageHandler& on_message) const;

  std::vector<std::byte> bytes_;
};

// The fixed header at the start of a message's body; empty when it is shorter.
template <typename Fixed>
std::optional<Fixed> FixedPart(const NetlinkMessage& message) {
  if (message.body.size() < sizeof(Fixed)) return std::nullopt;
  Fixed fixed{};
  std::memcpy(&fixed, message.body.data(), sizeof fixed);
  return fixed;
}

}  // namespace platform::net
