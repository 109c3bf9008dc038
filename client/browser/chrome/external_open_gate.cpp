/*
 * MayOpen judges by the time and run that Opened stored last.
 */
#include "client/browser/chrome/external_open_gate.h"

bool ExternalOpenGate::MayOpen() const {
  if (!last_) return true;
  const platform::os::Milliseconds since = clock_.Now() - *last_;
  if (since < kMinimumInterval) return false;
  // A live opener blocks at 3000 ms, no longer at 5000 ms.
  return since >= kLongestRun || running_ == nullptr || !running_->Running();
}

void ExternalOpenGate::Opened(std::shared_ptr<const OpenedUrl> run) {
  last_ = clock_.Now();
  running_ = std::move(run);
}
