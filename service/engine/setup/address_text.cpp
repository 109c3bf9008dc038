/*
 * Turns IP addresses into text and compares them. AddressToText asks the IP library first and uses
 * the local formatter when that fails; the formatter picks the IPv4 or IPv6 form by the address
 * family.
 */
#include "service/engine/setup/address_text.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace Veilpath {
namespace {

std::string Dotted(const std::uint8_t* bytes) {
  return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." + std::to_string(bytes[2]) + "." +
         std::to_string(bytes[3]);
}

std::string Ipv6Fallback(const std::array<std::uint8_t, 16>& bytes) {
  const bool mapped = std::all_of(bytes.begin(), bytes.begin() + 10, [](std::uint8_t b) { return b == 0; }) &&
                      bytes[10] == 0xFF && bytes[11] == 0xFF;
  if (mapped) return "::ffff:" + Dotted(bytes.data() + 12);
  std::array<unsigned, 8> groups{};
  // Two bytes form a group, high byte first: 0x20 and 0x01 give 0x2001.
  for (std::size_t i = 0; i < groups.size(); ++i) groups[i] = (unsigned{bytes[2 * i]} << 8) | bytes[2 * i + 1];
  // The longest run of zero groups, the first of equal runs.
  std::size_t best_start = groups.size(), best_length = 0;
  for (std::size_t i = 0; i < groups.size();) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < groups.size() && groups[end] == 0) ++end;
    // The strict comparison keeps the first of equal runs: 2001:db8:0:0:1:0:0:1 becomes
    // 2001:db8::1:0:0:1.
    if (end - i > best_length) {
      best_start = i;
      best_length = end - i;
    }
    i = end;
  }
  std::string text;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (i == best_start) {
      text += "::";
      // The loop's own ++i steps over the last group of the run. Without a zero group best_start
      // stays 8, so this branch is not reached.
      i += best_length - 1;
      continue;
    }
    if (!text.empty() && !text.ends_with(':')) text += ':';
    char group[8];
    std::snprintf(group, sizeof group, "%x", groups[i]);
    text += group;
  }
  return text;
}

}  // namespace

std::string AddressToTextFallback(const ip::address& address) {
  if (address.family == ip::kFamilyIPv4) return Dotted(address.bytes.data());
  if (address.family == ip::kFamilyIPv6) return Ipv6Fallback(address.bytes);
  return {};
}

std::string AddressToText(const ip::address& address) {
  std::string text;
  if (ip::detail::to_string(address, text)) return text;
  return AddressToTextFallback(address);
}

bool SameAddress(const std::optional<ip::address>& a, const ip::address& b) {
  if (!a || a->family != b.family) return false;
  // IPv4 compares 4 bytes only, so the rest of the array does not matter.
  const std::size_t length = b.family == ip::kFamilyIPv4 ? 4 : 16;
  return std::equal(a->bytes.begin(), a->bytes.begin() + static_cast<std::ptrdiff_t>(length), b.bytes.begin());
}

}  // namespace Veilpath
