#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

// IPv6 routes through one link, in the main table of the calling thread's
// network namespace. The kernel drops them when the link goes down.
namespace platform::net {

struct Ipv6Route {
  std::array<std::uint8_t, 16> prefix{};
  std::uint8_t prefix_length = 0;
  std::optional<std::array<std::uint8_t, 16>> next_hop;  // none: on-link
  std::string link;
};

// "2000::/3" (a prefix without a length is one address, /128); bits past the
// length must be zero.
std::optional<Ipv6Route> ParseIpv6Prefix(std::string_view text);
std::optional<std::array<std::uint8_t, 16>> ParseIpv6Address(std::string_view text);

std::error_code AddIpv6Route(const Ipv6Route& route);
std::error_code DeleteIpv6Route(const Ipv6Route& route);

// Keeps a route for its own lifetime: deletes it when destroyed.
class ScopedIpv6Route {
 public:
  ScopedIpv6Route() = default;
  static std::error_code Add(const Ipv6Route& route, ScopedIpv6Route& out);
  ScopedIpv6Route(ScopedIpv6Route&& other) noexcept;
  ScopedIpv6Route& operator=(ScopedIpv6Route&& other) noexcept;
  ScopedIpv6Route(const ScopedIpv6Route&) = delete;
  ScopedIpv6Route& operator=(const ScopedIpv6Route&) = delete;
  ~ScopedIpv6Route();

  // Deletes the route now; a route the kernel already dropped is no error.
  std::error_code Remove();

 private:
  std::optional<Ipv6Route> route_;
};

}  // namespace platform::net
