#pragma once

#include <system_error>

namespace platform::os {

// The calling thread's last error, as the small system routines of this
// folder leave it when they fail (a thread or process that could not be
// started, a wait with bad arguments, a failed read) and as named events
// report an event that already existed. Empty after a success that sets it.
std::error_code LastError() noexcept;
void SetLastError(std::error_code error) noexcept;

// The calling thread's errno as an error.
std::error_code ErrnoError() noexcept;

}  // namespace platform::os
