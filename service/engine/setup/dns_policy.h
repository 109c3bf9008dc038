#pragma once

#include "platform/registry/store.h"

#include <cstdint>

// The DNS-client policy values that keep names from being resolved through
// servers outside the tunnel while it is up.
namespace Veilpath {

enum class DnsPolicyValue {
  kSmartNameResolution,  // "DisableSmartNameResolution"
  kParallelAandAAAA,     // "DisableParallelAandAAAA"
};

// Saved states: 0 not saved, 1 zero or absent before the connection, 2 non-zero.
inline constexpr std::uint32_t kPolicyNotSaved = 0;
inline constexpr std::uint32_t kPolicyWasOff = 1;
inline constexpr std::uint32_t kPolicyWasOn = 2;

// The state of the value now (1 or 2), to be restored after the connection.
std::uint32_t SaveDnsPolicyValue(DnsPolicyValue which,
                                 const platform::registry::Store& store = platform::registry::Store());

// Writes 1 for saved state 2, else 0; only on systems later than 6.1 and
// while OpenVPN blocks outside DNS. Write failures are ignored.
void SetDnsPolicyValue(DnsPolicyValue which, std::uint32_t saved_state, bool block_outside_dns,
                       const platform::registry::Store& store = platform::registry::Store());

}  // namespace Veilpath
