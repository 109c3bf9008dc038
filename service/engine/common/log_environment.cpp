/*
 * Holds the process-wide log environment in a slot that is created on first use.
 */
#include "service/engine/common/log_environment.h"

#include "service/engine/common/installed_slot.h"

#include <utility>

namespace Veilpath {
namespace {

InstalledSlot<const LogEnvironment>& InstalledLogEnvironment() {
  static InstalledSlot<const LogEnvironment> installed;
  return installed;
}

}  // namespace

std::shared_ptr<const LogEnvironment> InstallLogEnvironment(std::shared_ptr<const LogEnvironment> environment) {
  return InstalledLogEnvironment().Exchange(std::move(environment));
}

std::shared_ptr<const LogEnvironment> CurrentLogEnvironment() { return InstalledLogEnvironment().Get(); }

bool DebugLoggingEnabled() {
  // The local copy keeps the environment alive during the call. An exception from it counts as
  // debug logging off, so callers that write log lines need not handle one.
  const auto environment = CurrentLogEnvironment();
  if (!environment) return false;
  try {
    return environment->DebugLogging() == 1;
  } catch (...) {
    return false;
  }
}

}  // namespace Veilpath
