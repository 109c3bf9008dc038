#pragma once

#include "platform/net/dns_backend.h"

#include <string_view>
#include <system_error>

// Enabling and disabling the tunnel adapter: bringing its link up and down.
// Taking a link down is also the durable end of everything set on it while it
// was up: its name servers are restored here, and the kernel drops its routes.
namespace platform::net {

enum class AdapterChange {
  kChanged,    // the link was brought up or down
  kUnchanged,  // it already was in that state
  kNotFound,   // no link has that description
  kFailed,
};

// Brings a link up, or restores its name servers and brings it down.
std::error_code BringLinkUp(std::string_view link);
std::error_code TakeLinkDown(std::string_view link, DnsBackend& dns);

// The same for the first link whose alias (the adapter's description) is
// `description`. Disabling restores the name servers also when the link was
// already down.
AdapterChange SetAdapterState(std::string_view description, bool enable, DnsBackend& dns);

}  // namespace platform::net
