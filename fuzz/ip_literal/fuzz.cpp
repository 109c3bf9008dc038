// Address texts from the back end, resolver files and tool command lines
// through the one IP-literal parser: what it accepts holds no NUL, its text
// form reads back as the same address, and the IPv6 parsers agree with it.
#include "platform/net/ip_address.h"
#include "platform/net/ipv6_route.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace net = platform::net;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto address = net::ParseIpAddress(text);
  const auto ipv6 = net::ParseIpv6Address(text);
  if (ipv6.has_value() != (address && address->family == net::IpFamily::kIpv6)) std::abort();
  if (ipv6 && *ipv6 != address->bytes) std::abort();
  if (const auto prefix = net::ParseIpv6Prefix(text)) {
    const auto part = net::ParseIpAddress(text.substr(0, text.find('/')));
    if (!part || part->family != net::IpFamily::kIpv6 || part->bytes != prefix->prefix) std::abort();
  }
  if (!address) return 0;

  if (text.find('\0') != std::string_view::npos || address->scope_id != 0) std::abort();
  const std::string canonical = net::IpAddressText(*address);
  const auto again = net::ParseIpAddress(canonical);
  if (!again || *again != *address || net::IpAddressText(*again) != canonical) std::abort();
  return 0;
}
