#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform::http {

// An HTTP date ("Wed, 21 Oct 2026 07:28:00 GMT" and the older forms) as
// seconds since 1970-01-01 UTC; nullopt when it does not parse.
std::optional<std::int64_t> ParseHttpDate(std::string_view text);

}  // namespace platform::http
