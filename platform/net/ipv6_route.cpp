/*
 * Parses IPv6 prefixes from text and adds or deletes routes in the kernel's main table. Adding and
 * deleting share one function that looks up the link's index, fills the route header and sends it
 * as a netlink request, so both describe a route by the same fields. The scoped holder stores a
 * copy of a route only once the kernel has accepted it, and that copy is what a later removal,
 * reassignment or destruction deletes.
 */
#include "platform/net/ipv6_route.h"

#include "platform/net/ip_address.h"
#include "platform/net/link.h"
#include "platform/net/netlink_request.h"

#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cerrno>
#include <charconv>
#include <utility>

namespace platform::net {
namespace {

std::error_code ChangeRoute(std::uint16_t type, std::uint16_t flags, const Ipv6Route& route) {
  std::uint32_t index = 0;
  if (const auto error = LinkIndex(route.link, index)) return error;
  rtmsg message{};
  message.rtm_family = AF_INET6;
  message.rtm_dst_len = route.prefix_length;
  message.rtm_table = RT_TABLE_MAIN;
  message.rtm_protocol = RTPROT_STATIC;
  message.rtm_scope = RT_SCOPE_UNIVERSE;
  message.rtm_type = RTN_UNICAST;
  NetlinkRequest request(type, flags, message);
  request.AddAttribute(RTA_DST, std::as_bytes(std::span(route.prefix)));
  if (route.next_hop) request.AddAttribute(RTA_GATEWAY, std::as_bytes(std::span(*route.next_hop)));
  request.AddNumber(RTA_OIF, index);
  return request.Send();
}

}  // namespace

std::optional<std::array<std::uint8_t, 16>> ParseIpv6Address(std::string_view text) {
  const auto address = ParseIpAddress(text);
  if (!address || address->family != IpFamily::kIpv6) return std::nullopt;
  return address->bytes;
}

std::optional<Ipv6Route> ParseIpv6Prefix(std::string_view text) {
  Ipv6Route route;
  const auto slash = text.find('/');
  unsigned length = 128;
  if (slash != std::string_view::npos) {
    const auto digits = text.substr(slash + 1);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
    // `end` has to reach the last digit, so "/64x" fails; from_chars reads no minus sign into an
    // unsigned, so "/-1" fails too.
    if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size() || length > 128) {
      return std::nullopt;
    }
  }
  const auto address = ParseIpv6Address(text.substr(0, slash));
  if (!address) return std::nullopt;
  // For "::1/64" the loop reaches bit 127: byte 15, mask 0x80 >> 7 = 0x01, which is set, so the
  // text is refused.
  for (unsigned bit = length; bit < 128; ++bit) {
    if ((*address)[bit / 8] & (0x80u >> (bit % 8))) return std::nullopt;
  }
  route.prefix = *address;
  route.prefix_length = static_cast<std::uint8_t>(length);
  return route;
}

std::error_code AddIpv6Route(const Ipv6Route& route) {
  // NLM_F_EXCL makes the kernel refuse a route that already exists, so a ScopedIpv6Route does not
  // come to own, and later delete, somebody else's.
  return ChangeRoute(RTM_NEWROUTE, NLM_F_CREATE | NLM_F_EXCL, route);
}

std::error_code DeleteIpv6Route(const Ipv6Route& route) { return ChangeRoute(RTM_DELROUTE, 0, route); }

std::error_code ScopedIpv6Route::Add(const Ipv6Route& route, ScopedIpv6Route& out) {
  if (const auto error = AddIpv6Route(route)) return error;
  // The old route goes only after the new one is in, so a failed add leaves `out` as it was.
  out.Remove();
  out.route_ = route;
  return {};
}

// Moving an optional leaves the source engaged, and its destructor would then send a delete of its
// own; the exchange empties it.
ScopedIpv6Route::ScopedIpv6Route(ScopedIpv6Route&& other) noexcept
    : route_(std::exchange(other.route_, std::nullopt)) {}

ScopedIpv6Route& ScopedIpv6Route::operator=(ScopedIpv6Route&& other) noexcept {
  if (this != &other) {
    Remove();
    route_ = std::exchange(other.route_, std::nullopt);
  }
  return *this;
}

ScopedIpv6Route::~ScopedIpv6Route() { Remove(); }

std::error_code ScopedIpv6Route::Remove() {
  if (!route_) return {};
  auto error = DeleteIpv6Route(*route_);
  // Forgotten even when the delete failed, so a second call or the destructor does not try again.
  route_.reset();
  // Gone with its link, or with the link going down.
  if (error.value() == ESRCH || error.value() == ENODEV) error.clear();
  return error;
}

}  // namespace platform::net
