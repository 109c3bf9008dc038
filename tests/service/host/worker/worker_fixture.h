/*
 * Supplies the worker tests with a DirtyWorkContext whose clock is virtual and whose outside
 * effects are lambdas that record into lists. Tests set the probe result, summary and failure
 * flag, run the code, then read back copies of the lists. One mutex guards the data shared with a
 * worker thread, so a test must not hold it while calling code that probes, records or copies.
 */
#pragma once

#include "platform/os/virtual_clock.h"
#include "service/host/worker/dirty_work.h"
#include "tests/service/host/environment/environment_fixture.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Veilpath::testing {

// The worker's tasks over a private store and data folder, on virtual time,
// with a recorded report sender, antivirus probe and toaster.
class WorkerFixture : public EnvironmentFixture {
 protected:
  explicit WorkerFixture(platform::os::VirtualClock::Mode mode = platform::os::VirtualClock::Mode::kAutoAdvance)
      : clock_(std::make_shared<platform::os::VirtualClock>(mode)) {}

  // The callbacks capture this, so no context may be used after its fixture is gone. They read the
  // fixture's fields when called, so later changes take effect in a context already handed out.
  DirtyWorkContext Context() {
    DirtyWorkContext context;
    context.Paths = Sources().Paths;
    context.Clock = clock_;
    context.SendReport = [this](std::int32_t backupver, const std::string& event,
                                const std::shared_ptr<platform::os::Event>&) {
      // Recorded before the throw, so failed sends count as attempts.
      Record(reports_, std::to_string(backupver) + " " + event + " at " + std::to_string(Now()));
      if (report_fails_) throw std::runtime_error("no network");
    };
    context.ProbeAntivirus = [this](AntivirusSummary& summary) {
      const std::lock_guard lock(mutex_);
      // On failure the caller's summary stays as it was.
      if (probe_result_ == 0) summary = summary_;
      return probe_result_;
    };
    context.NotifyToaster = [this](ToasterKind kind, const std::wstring& text) {
      Record(toasters_, std::to_string(static_cast<int>(kind)) + " " + std::string(text.begin(), text.end()));
    };
    return context;
  }

  std::int64_t Now() const { return CalendarSeconds(*clock_); }
  std::int64_t Registry(std::wstring_view uri) const {
    // A property that Get does not fill reads as 0, which tests take as never written.
    std::int64_t value = 0;
    properties_.Get(uri, value);
    return value;
  }
  std::vector<std::string> Reports() { return Copy(reports_); }
  std::vector<std::string> Toasters() { return Copy(toasters_); }

  std::shared_ptr<platform::os::VirtualClock> clock_;
  std::mutex mutex_;
  std::int32_t probe_result_ = 0;  // guarded by mutex_, as the summary
  AntivirusSummary summary_;
  bool report_fails_ = false;

 private:
  void Record(std::vector<std::string>& list, std::string entry) {
    const std::lock_guard lock(mutex_);
    list.push_back(std::move(entry));
  }
  // Returns a copy so that a test can inspect it unlocked while the worker goes on appending.
  std::vector<std::string> Copy(const std::vector<std::string>& list) {
    const std::lock_guard lock(mutex_);
    return list;
  }

  std::vector<std::string> reports_;   // guarded by mutex_
  std::vector<std::string> toasters_;  // guarded by mutex_
};

}  // namespace Veilpath::testing
