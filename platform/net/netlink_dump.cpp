/*
 * Asks the kernel for its links or addresses and turns the answer messages into plain records.
 * Both dumps clear the caller's vector and pass a handler that checks the message type, reads the
 * fixed header and walks the attributes behind it. Messages of another type, or too short for
 * their header, are skipped without an error. When a dump fails midway, the records gathered so
 * far stay in the vector, so the returned error decides whether the list is complete.
 */
#include "platform/net/netlink_dump.h"

#include "platform/net/netlink_request.h"

#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cstring>

namespace platform::net {
namespace {

// Calls visit(type, bytes) for each attribute after the fixed header.
template <typename Fixed, typename Visit>
void ForEachAttribute(const NetlinkMessage& message, Visit visit) {
  if (message.body.size() < NetlinkAligned(sizeof(Fixed))) return;
  const auto attributes = message.body.subspan(NetlinkAligned(sizeof(Fixed)));
  for (std::size_t at = 0; at + sizeof(rtattr) <= attributes.size();) {
    rtattr attribute{};
    std::memcpy(&attribute, attributes.data() + at, sizeof attribute);
    // A length of 0 would keep `at` in place for ever, and one past the end would read outside the
    // message, so either ends the walk.
    if (attribute.rta_len < sizeof(rtattr) || at + attribute.rta_len > attributes.size()) return;
    visit(attribute.rta_type,
          attributes.subspan(at + NetlinkAligned(sizeof(rtattr)), attribute.rta_len - NetlinkAligned(sizeof(rtattr))));
    // rta_len leaves out the padding: "eth0" with its NUL has length 4 + 5 = 9, and the next
    // attribute starts 12 bytes on.
    at += NetlinkAligned(attribute.rta_len);
  }
}

std::string Text(std::span<const std::byte> bytes) {
  const auto* text = reinterpret_cast<const char*>(bytes.data());
  // strnlen stops at the NUL or at the attribute's end, so a text without a terminator is read no
  // further than its bytes.
  return std::string(text, strnlen(text, bytes.size()));
}

}  // namespace

std::error_code DumpLinks(std::vector<LinkRecord>& links) {
  links.clear();
  return NetlinkRequest(RTM_GETLINK, 0, ifinfomsg{}).Dump([&](const NetlinkMessage& message) {
    const auto info = FixedPart<ifinfomsg>(message);
    if (message.type != RTM_NEWLINK || !info) return;
    LinkRecord link;
    link.index = static_cast<std::uint32_t>(info->ifi_index);
    link.flags = info->ifi_flags;
    ForEachAttribute<ifinfomsg>(message, [&](unsigned type, std::span<const std::byte> bytes) {
      if (type == IFLA_IFNAME) link.name = Text(bytes);
      if (type == IFLA_IFALIAS) link.alias = Text(bytes);
    });
    links.push_back(std::move(link));
  });
}

std::error_code DumpAddresses(std::vector<AddressRecord>& addresses) {
  addresses.clear();
  return NetlinkRequest(RTM_GETADDR, 0, ifaddrmsg{}).Dump([&](const NetlinkMessage& message) {
    const auto info = FixedPart<ifaddrmsg>(message);
    if (message.type != RTM_NEWADDR || !info) return;
    const std::size_t size = info->ifa_family == AF_INET ? 4 : info->ifa_family == AF_INET6 ? 16 : 0;
    if (size == 0) return;
    // IFA_LOCAL is the interface's own address on point-to-point links, where
    // IFA_ADDRESS is the peer's; elsewhere only IFA_ADDRESS may be present.
    std::span<const std::byte> local, any;
    ForEachAttribute<ifaddrmsg>(message, [&](unsigned type, std::span<const std::byte> bytes) {
      // Only exact sizes pass, so the memcpy below finds all `size` bytes.
      if (bytes.size() != size) return;
      if (type == IFA_LOCAL) local = bytes;
      if (type == IFA_ADDRESS) any = bytes;
    });
    const auto chosen = local.empty() ? any : local;
    if (chosen.empty()) return;
    AddressRecord record;
    record.index = info->ifa_index;
    record.value.family = size == 4 ? IpFamily::kIpv4 : IpFamily::kIpv6;
    std::memcpy(record.value.bytes.data(), chosen.data(), size);
    // Tests for fe80::/10, the first ten bits: fe90::1 matches, since 0x90 & 0xC0 is 0x80, while
    // fec0::1 gives 0xC0 and does not.
    const bool link_local = size == 16 && record.value.bytes[0] == 0xFE && (record.value.bytes[1] & 0xC0) == 0x80;
    if (link_local) record.value.scope_id = info->ifa_index;
    addresses.push_back(record);
  });
}

}  // namespace platform::net
