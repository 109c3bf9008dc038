#pragma once

#include "client/browser/url_opener.h"
#include "platform/os/clock.h"

#include <memory>
#include <optional>

// A browser window's opens in the user's browser: one at a time (until the
// opener the last one started has ended) and at least kMinimumInterval apart,
// so that no page can start a stream of them.
class ExternalOpenGate {
 public:
  static constexpr platform::os::Milliseconds kMinimumInterval{2000};

  explicit ExternalOpenGate(platform::os::Clock& clock) : clock_(clock) {}

  bool MayOpen() const;
  // An open started now; `run` is what it started (null: nothing runs).
  void Opened(std::shared_ptr<const OpenedUrl> run);

 private:
  platform::os::Clock& clock_;
  std::optional<platform::os::Milliseconds> last_;
  std::shared_ptr<const OpenedUrl> running_;
};
