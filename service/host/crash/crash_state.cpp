#include "service/host/crash/crash_state.h"

namespace Veilpath::crash {

CrashState& State() noexcept {
  // First reached at install time, never first inside a signal handler.
  static CrashState state;
  return state;
}

}  // namespace Veilpath::crash
