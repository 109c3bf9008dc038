#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace platform::os {

// A UUID's 16 bytes in RFC 4122 order, the order its text shows them.
using Uuid = std::array<std::uint8_t, 16>;

// A random UUID (version 4, RFC 4122 variant) from the kernel's generator.
std::error_code NewRandomUuid(Uuid& out);

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx": 36 lower-case characters, no braces.
std::string UuidText(const Uuid& uuid);

// The text form above in either case; empty for anything else.
std::optional<Uuid> UuidFromText(std::string_view text);

}  // namespace platform::os
