#include "client/browser/chrome/external_open_gate.h"

bool ExternalOpenGate::MayOpen() const {
  if (running_ != nullptr && running_->Running()) return false;
  return !last_ || clock_.Now() - *last_ >= kMinimumInterval;
}

void ExternalOpenGate::Opened(std::shared_ptr<const OpenedUrl> run) {
  last_ = clock_.Now();
  running_ = std::move(run);
}
