#pragma once

#include <string_view>
#include <system_error>

namespace platform::os {

// Writes every byte to the descriptor, going on after short writes and
// signals. Empty when all went out, else the errno of the failing write (EIO
// for a write that took nothing).
std::error_code WriteAll(int fd, std::string_view bytes) noexcept;

}  // namespace platform::os
