/*
 * Reads the kernel's interface and address tables over a routing netlink socket. DumpLinks and
 * DumpAddresses each clear their list and call Dump, which opens its own socket, sends one request
 * and passes the data messages to a handler that turns them into records. Both record types carry
 * the interface index, by which they can be joined. The spans a handler sees point into Dump's
 * receive buffer, so it must copy what it keeps before it returns.
 */
#include "kzr/ip/netlink_dump.h"

#include "platform/os/unique_fd.h"
#include "platform/os/last_error.h"

#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <span>

namespace ip::detail {
namespace {

using platform::os::Win32FromErrno;
constexpr std::uint32_t kBadMessage = platform::os::win32::kInvalidData;

// One message of a dump: its header and the bytes after the header.
struct Message {
  nlmsghdr header{};
  std::span<const char> body;
};
using MessageHandler = std::function<void(const Message&)>;

// Netlink pads messages and attributes to four bytes.
constexpr std::size_t Align(std::size_t size) { return (size + 3) & ~std::size_t{3}; }

// Copies the struct out instead of casting, since the byte span promises no alignment; empty when
// the body is too short.
template <typename Fixed>
std::optional<Fixed> FixedPart(const Message& message) {
  if (message.body.size() < sizeof(Fixed)) return std::nullopt;
  Fixed fixed{};
  std::memcpy(&fixed, message.body.data(), sizeof fixed);
  return fixed;
}

// Sends one dump request and hands every answer message to the handler.
template <typename Request>
std::uint32_t Dump(std::uint16_t type, const Request& body, const MessageHandler& handler) {
  const platform::os::UniqueFd fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
  if (!fd.valid()) return Win32FromErrno(errno);
  struct {
    nlmsghdr header;
    Request body;
  } request{};
  // Header plus body, for example 16 + 8 = 24 bytes for an ifaddrmsg request.
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = type;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = 1;
  request.body = body;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd.get(), &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) < 0) {
    return Win32FromErrno(errno);
  }
  std::vector<char> buffer(32768);
  // A dump can span many datagrams, each with several messages, so reading goes on until
  // NLMSG_DONE or an error arrives.
  for (;;) {
    const auto got = ::recv(fd.get(), buffer.data(), buffer.size(), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return Win32FromErrno(got < 0 ? errno : EIO);
    const std::span<const char> received(buffer.data(), static_cast<std::size_t>(got));
    for (std::size_t at = 0; at + sizeof(nlmsghdr) <= received.size();) {
      Message message;
      std::memcpy(&message.header, received.data() + at, sizeof message.header);
      const std::size_t length = message.header.nlmsg_len;
      // A length below the 16-byte header would underflow the body size below, and a length of 0
      // would never advance the loop. One past the end means the message was cut off.
      if (length < sizeof(nlmsghdr) || at + length > received.size()) return kBadMessage;
      message.body = received.subspan(at + Align(sizeof(nlmsghdr)), length - Align(sizeof(nlmsghdr)));
      if (message.header.nlmsg_type == NLMSG_DONE) return 0;
      if (message.header.nlmsg_type == NLMSG_ERROR) {
        const auto error = FixedPart<nlmsgerr>(message);
        if (!error) return kBadMessage;
        // The kernel reports a negative errno, so the sign is turned before mapping; 0 is an
        // acknowledgement.
        return error->error == 0 ? 0 : Win32FromErrno(-error->error);
      }
      handler(message);
      at += Align(length);
    }
  }
}

// Calls visit(type, bytes) for each attribute after the fixed header.
template <typename Fixed, typename Visit>
void ForEachAttribute(const Message& message, Visit visit) {
  if (message.body.size() < Align(sizeof(Fixed))) return;
  const auto attributes = message.body.subspan(Align(sizeof(Fixed)));
  for (std::size_t at = 0; at + sizeof(rtattr) <= attributes.size();) {
    rtattr attribute{};
    std::memcpy(&attribute, attributes.data() + at, sizeof attribute);
    if (attribute.rta_len < sizeof(rtattr) || at + attribute.rta_len > attributes.size()) return;
    visit(attribute.rta_type, attributes.subspan(at + Align(sizeof(rtattr)),
                                                 attribute.rta_len - Align(sizeof(rtattr))));
    // The stored length leaves out padding: the name "lo" takes 4 + 3 = 7 bytes, and the next
    // attribute starts 8 bytes on.
    at += Align(attribute.rta_len);
  }
}

// Stops at the first NUL or at the end of the attribute, so text without a terminator is read
// correctly too.
std::string Text(std::span<const char> bytes) {
  return std::string(bytes.data(), strnlen(bytes.data(), bytes.size()));
}

}  // namespace

// On failure the list may hold links read before the error, so it is complete only when the result
// is 0.
std::uint32_t DumpLinks(std::vector<LinkRecord>& links) {
  links.clear();
  return Dump(RTM_GETLINK, ifinfomsg{}, [&](const Message& message) {
    const auto info = FixedPart<ifinfomsg>(message);
    if (message.header.nlmsg_type != RTM_NEWLINK || !info) return;
    LinkRecord link;
    link.index = static_cast<std::uint32_t>(info->ifi_index);
    link.flags = info->ifi_flags;
    ForEachAttribute<ifinfomsg>(message, [&](unsigned type, std::span<const char> bytes) {
      if (type == IFLA_IFNAME) link.name = Text(bytes);
      if (type == IFLA_IFALIAS) link.alias = Text(bytes);
    });
    links.push_back(std::move(link));
  });
}

std::uint32_t DumpAddresses(std::vector<AddressRecord>& addresses) {
  addresses.clear();
  return Dump(RTM_GETADDR, ifaddrmsg{}, [&](const Message& message) {
    const auto info = FixedPart<ifaddrmsg>(message);
    if (message.header.nlmsg_type != RTM_NEWADDR || !info) return;
    const std::size_t size = info->ifa_family == AF_INET ? 4 : info->ifa_family == AF_INET6 ? 16 : 0;
    if (size == 0) return;
    // IFA_LOCAL is the interface's own address on point-to-point links, where
    // IFA_ADDRESS is the peer's; elsewhere only IFA_ADDRESS may be present.
    std::span<const char> local, any;
    ForEachAttribute<ifaddrmsg>(message, [&](unsigned type, std::span<const char> bytes) {
      // Only attributes of the family's exact size get through, so the memcpy below has its full 4
      // or 16 bytes to read.
      if (bytes.size() != size) return;
      if (type == IFA_LOCAL) local = bytes;
      if (type == IFA_ADDRESS) any = bytes;
    });
    const auto chosen = local.empty() ? any : local;
    if (chosen.empty()) return;
    AddressRecord record;
    record.index = info->ifa_index;
    record.value.family = size == 4 ? kFamilyIPv4 : kFamilyIPv6;
    std::memcpy(record.value.bytes.data(), chosen.data(), size);
    // The link-local range fe80::/10 has 0xFE as its first byte and 10 as the top two bits of the
    // second. Such an address is unique only on its link, so fe80::1 on interface 3 gets scope id
    // 3.
    const bool link_local = size == 16 && record.value.bytes[0] == 0xFE &&
                            (record.value.bytes[1] & 0xC0) == 0x80;
    if (link_local) record.value.scope_id = info->ifa_index;
    addresses.push_back(record);
  });
}

}  // namespace ip::detail
