#pragma once

#include <string_view>

namespace platform::os {

// Writes every byte to the descriptor, going on after short writes and
// signals. 0 when all went out, else the errno of the failing write (EIO for
// a write that took nothing).
int WriteAll(int fd, std::string_view bytes) noexcept;

}  // namespace platform::os
