#pragma once

#include "client/browser/url_opener.h"
#include "platform/os/clock.h"

#include <memory>
#include <optional>

// A browser window's opens in the user's browser: one at a time and at least
// kMinimumInterval apart, so that no page can start a stream of them. The
// last open's opener counts as running for kLongestRun at most: a generic
// xdg-open may stay the parent of the browser it started until that exits.
class ExternalOpenGate {
 public:
  static constexpr platform::os::Milliseconds kMinimumInterval{2000};
  static constexpr platform::os::Milliseconds kLongestRun{5000};

  explicit ExternalOpenGate(platform::os::Clock& clock) : clock_(clock) {}

  bool MayOpen() const;
  // An open started now; `run` is what it started (null: nothing runs).
  void Opened(std::shared_ptr<const OpenedUrl> run);

 private:
  platform::os::Clock& clock_;
  std::optional<platform::os::Milliseconds> last_;
  std::shared_ptr<const OpenedUrl> running_;
};
