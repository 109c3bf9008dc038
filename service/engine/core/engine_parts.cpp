#include "service/engine/core/engine_parts.h"

namespace Veilpath {

std::shared_ptr<platform::os::Clock> SharedRealClock() {
  // Aliasing an empty owner: the real clock is a static that is never freed.
  return std::shared_ptr<platform::os::Clock>(std::shared_ptr<platform::os::Clock>(),
                                              &platform::os::RealClock::Instance());
}

}  // namespace Veilpath
