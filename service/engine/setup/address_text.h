#pragma once

#include "kzr/ip/address.h"

#include <optional>
#include <string>
#include <string_view>

namespace Veilpath {

// The text of an address: the IP library's form, else the fallback below;
// empty for an address of no known family.
std::string AddressToText(const ip::address& address);

// IPv4 as four decimal numbers; IPv6 as eight lower-case hexadecimal groups
// without leading zeros, the longest run of zero groups (the first of equal
// runs, also a run of one) written "::", and an IPv4-mapped address ending
// in dotted decimal.
std::string AddressToTextFallback(const ip::address& address);

// Same family and bytes (the IPv6 scope does not take part).
bool SameAddress(const std::optional<ip::address>& a, const ip::address& b);

}  // namespace Veilpath
