#pragma once

#include <cstdint>
#include <system_error>

namespace ipc {

// What one call through a client stub gave: the call failed or faulted
// (`error`: the service or client could not be reached, or refused the call),
// or the procedure ran and returned `result`.
struct CallOutcome {
  std::error_code error;
  std::uint32_t result = 0;

  [[nodiscard]] bool Returned() const { return !error; }
  // The procedure ran and reported success.
  [[nodiscard]] bool Succeeded() const { return !error && result == 0; }
};

}  // namespace ipc
