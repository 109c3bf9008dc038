#include "client/app/link/service_watcher.h"

#include "client/app/shared/client_messages.h"
#include "kzr/base/win32_error.h"
#include "platform/os/wait.h"

#include <optional>
#include <utility>

namespace {

constexpr platform::os::Milliseconds kPollInterval{5000};
constexpr int kGracePolls = 3;

}  // namespace

ServiceWatcher::ServiceWatcher(ClientWords& words, ServiceLink& link, ServiceControlOpener open_control,
                               platform::os::Clock& clock)
    : words_(words),
      link_(link),
      open_control_(std::move(open_control)),
      clock_(clock),
      wake_(platform::os::Event::Create(platform::os::ResetMode::kAuto, false)) {}

ServiceWatcher::~ServiceWatcher() {
  if (const auto task = Task())
    platform::os::WaitOne(task, platform::os::kInfinite, platform::os::RealClock::Instance());
}

void ServiceWatcher::Start(std::shared_ptr<platform::os::Event> stop) {
  const std::lock_guard lock(mutex_);
  if (running_) {
    again_ = true;
    return;
  }
  running_ = true;
  task_ = platform::os::Thread::Start(
      [this, stop = std::move(stop)] {
        Run(stop);
        return 0u;
      },
      {.name = "ServiceWatcher"});
  if (!task_) running_ = false;
}

std::shared_ptr<platform::os::Thread> ServiceWatcher::Task() const {
  const std::lock_guard lock(mutex_);
  return task_;
}

void ServiceWatcher::Run(const std::shared_ptr<platform::os::Event>& stop) {
  for (;;) {
    Watch(stop);
    const std::lock_guard lock(mutex_);
    if (!again_ || platform::os::WaitOne(stop, platform::os::Milliseconds(0), clock_).signalled()) {
      running_ = false;
      again_ = false;
      return;
    }
    again_ = false;
  }
}

void ServiceWatcher::Report(int value) {
  words_.ServiceLinkState.exchange(value);
  const auto tray = words_.TrayWindowHandle.load();
  if (tray != 0) platform::ui::PostMessage(tray, WM_KW_SERVICE_LINK, 0, value);
}

void ServiceWatcher::Wake() { wake_->Set(); }

// ServiceWatcherThread.
void ServiceWatcher::Watch(const std::shared_ptr<platform::os::Event>& stop) {
  int previous = words_.ServiceLinkState.load();
  int grace = previous == kLinkNotYet ? kGracePolls : 0;
  const auto control = open_control_();
  if (!control) {
    Report(kServiceGone);
    return;
  }
  // A bind that failed for a passing reason (no answer in time, no socket
  // yet) is tried again at every poll while the service runs; one the service
  // or the endpoint's check refused waits for the run state to change.
  bool bind_again = false;
  const platform::os::WaitList wakers{stop, wake_};
  std::optional<platform::os::Milliseconds> next_poll;
  for (;;) {
    const ServiceRunState run = control->GetServiceRunState();
    const bool running = run.state == kServiceRunning;
    // A session that serves no more, or one whose service was replaced by
    // another process between two polls, is bound anew.
    const bool lost = running && link_.HasSession() && link_.SessionLost();
    const bool replaced = running && link_.HasSession() && run.main_pid != 0 && run.main_pid != link_.SessionPeerPid();
    if (run.state != previous || lost || replaced || (running && bind_again)) {
      if (run.state == kServiceStarting) {
        Report(kLinkNotYet);
      } else if (running) {
        if (lost || replaced) link_.CloseServiceRpc();
        // The service does not answer: the window says so while the bind is tried.
        if (lost) Report(kServiceGone);
        const std::uint32_t bound = link_.ConnectServiceRpc(stop);
        if (bound == 0) {
          Report(kLinked);
          return;
        }
        bind_again = bound != kzr::win32::kAccessDenied;
        if (bound == kzr::win32::kAccessDenied) {
          grace = 0;
          Report(kServiceGone);
        } else if (grace > 0) {
          Report(kLinkNotYet);
        } else if (words_.ServiceLinkState.load() != kServiceGone) {
          Report(kServiceGone);  // once: a bind tried again has nothing new to tell
        }
      } else if (grace > 0) {
        Report(kLinkNotYet);
      } else {
        link_.CloseServiceRpc();
        Report(kServiceGone);
      }
    }
    if (grace == 0) previous = run.state;
    // The next poll comes after the interval, or at once when the service
    // spoke; a poll in between neither moves the next one nor counts towards
    // the grace.
    if (!next_poll) next_poll = clock_.Now() + kPollInterval;
    const auto now = clock_.Now();
    const auto waited =
        platform::os::WaitAny(wakers, *next_poll > now ? *next_poll - now : platform::os::Milliseconds(0), clock_);
    if (waited.status == platform::os::WaitStatus::kFailed || (waited.signalled() && waited.index == 0)) return;
    if (waited.timed_out()) {
      next_poll.reset();
      if (grace > 0) --grace;
    }
  }
}
