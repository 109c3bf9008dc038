#pragma once

#include "platform/os/unique_fd.h"

namespace kzr::base {

// platform::os::UniqueFd under the spelling older callers of the base library
// use (release/reset).
class UniqueFd : public platform::os::UniqueFd {
 public:
  using platform::os::UniqueFd::UniqueFd;

  int release() noexcept { return Release(); }
  void reset(int fd = -1) noexcept { Reset(fd); }
};

}  // namespace kzr::base
