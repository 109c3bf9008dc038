#pragma once

#include <string>
#include <string_view>
#include <system_error>

// Persistent tun devices: they stay after the creating process ends, owned by
// root, until removed, so that OpenVPN can open them later by name.
namespace platform::net {

// Name pattern of a new device; the kernel replaces "%d" by the first free number.
inline constexpr std::string_view kTunNamePattern = "vptun%d";

// Creates a persistent layer-3 device (no packet information header) from a
// name or a "%d" pattern and reports the name the kernel gave it.
std::error_code CreatePersistentTun(std::string_view name_or_pattern, std::string& created_name);

// Removes a persistent tun device; EBUSY while a process has it open.
std::error_code RemovePersistentTun(std::string_view name);

}  // namespace platform::net
