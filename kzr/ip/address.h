#pragma once

#include "platform/net/ip_address.h"

#include <string>

// The IP library's address and the one text conversion the system names; the
// parsing and formatting are platform/net's.
namespace ip {

using address = platform::net::IpAddress;

inline constexpr platform::net::IpFamily kFamilyIPv4 = platform::net::IpFamily::kIpv4;
inline constexpr platform::net::IpFamily kFamilyIPv6 = platform::net::IpFamily::kIpv6;

namespace detail {

// The address's text (platform::net::IpAddressText); false, with the text
// cleared, for an address of no known family.
bool to_string(const address& value, std::string& text);

}  // namespace detail
}  // namespace ip
