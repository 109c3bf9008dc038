#pragma once

#include "kzr/settings/deployment_section.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Checks for the back end's values where they enter the engine: they later
// reach a command line (host names, ports), the DNS set-up (the DNS address),
// the settings store (the VPN name), the "auth" file (user name and password)
// and the log (status and location texts).
namespace Veilpath {

// Longest text kept from a back-end field that only names or describes.
inline constexpr std::size_t kMaxBackendTextLength = 256;
// Longest status text kept.
inline constexpr std::size_t kMaxStatusTextLength = 1024;

// The text without control characters (as the log strips them), cut to `max_length`.
std::wstring CleanBackendText(std::wstring_view text, std::size_t max_length = kMaxBackendTextLength);

// The host name check both programs apply (RFC 1123).
using kzr::settings::IsValidHostName;

// A TCP or UDP port a gateway can listen on: 1 to 65535.
bool IsValidPort(std::int32_t port);

// A user name or password that stays one line of the "auth" file: no CR, LF
// or NUL.
bool IsValidCredentialLine(std::string_view text);

}  // namespace Veilpath
