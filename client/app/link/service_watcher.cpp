#include "client/app/link/service_watcher.h"

#include "client/app/shared/client_messages.h"
#include "kzr/base/win32_error.h"
#include "platform/os/process_end.h"
#include "platform/os/wait.h"

#include <optional>
#include <utility>

namespace {

constexpr platform::os::Milliseconds kPollInterval{5000};
// The first three polls after a start with nothing linked yet.
constexpr platform::os::Milliseconds kGrace = 3 * kPollInterval;

}  // namespace

ServiceWatcher::ServiceWatcher(ClientWords& words, ServiceLink& link, ServiceControlOpener open_control,
                               platform::os::Clock& clock, ProcessEndWatcher watch_process)
    : words_(words),
      link_(link),
      open_control_(std::move(open_control)),
      clock_(clock),
      watch_process_(std::move(watch_process)),
      wake_(platform::os::Event::Create(platform::os::ResetMode::kAuto, false)) {}

ServiceWatcher::~ServiceWatcher() {
  if (const auto task = Task())
    platform::os::WaitOne(task, platform::os::kInfinite, platform::os::RealClock::Instance());
}

std::shared_ptr<platform::os::Waitable> ServiceWatcher::WatchServiceProcess(pid_t pid) {
  return platform::os::WatchProcessEnd(pid);
}

void ServiceWatcher::Start(std::shared_ptr<platform::os::Event> stop) {
  const std::lock_guard lock(mutex_);
  if (running_) {
    again_ = true;
    wake_->Set();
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
    if (!again_ || platform::os::IsSignalledNow(stop)) {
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

// ServiceWatcherThread: until the stop event, or at once when the service's
// control cannot be opened.
void ServiceWatcher::Watch(const std::shared_ptr<platform::os::Event>& stop) {
  int previous = words_.ServiceLinkState.load();
  const platform::os::Milliseconds started = clock_.Now();
  bool grace_over = previous != kLinkNotYet;
  const auto in_grace = [&] { return !grace_over && clock_.Now() < started + kGrace; };
  const auto control = open_control_();
  if (!control) {
    Report(kServiceGone);
    return;
  }
  // The process that serves the session: its end (a kill, a crash) is seen
  // at once rather than at the next poll.
  std::shared_ptr<platform::os::Waitable> serving;
  if (link_.HasSession()) serving = watch_process_(link_.SessionPeerPid());
  // A bind that failed for a passing reason (no answer in time, no socket
  // yet) is tried again at every poll while the service runs; one the service
  // or the endpoint's check refused waits for the run state to change.
  bool bind_again = false;
  std::optional<platform::os::Milliseconds> next_poll;
  for (;;) {
    // The next poll comes the interval after this one began, or at once when
    // woken; a poll in between does not move it.
    if (!next_poll) next_poll = clock_.Now() + kPollInterval;
    const bool grace = in_grace();
    const ServiceRunState run = control->GetServiceRunState();
    const bool running = run.state == kServiceRunning;
    const bool ended = serving && platform::os::IsSignalledNow(serving);
    if (ended) serving.reset();
    // A session that serves no more, or one whose service was replaced by
    // another process between two polls, is bound anew.
    const bool lost = running && link_.HasSession() && (link_.SessionLost() || ended);
    const bool replaced = running && link_.HasSession() && run.main_pid != 0 && run.main_pid != link_.SessionPeerPid();
    if (run.state != previous || lost || replaced || (running && bind_again)) {
      if (run.state == kServiceStarting) {
        Report(kLinkNotYet);
      } else if (running) {
        if (lost || replaced) {
          serving.reset();
          link_.CloseServiceRpc();
        }
        // The service does not answer: the window says so while the bind is tried.
        if (lost) Report(kServiceGone);
        const std::uint32_t bound = link_.ConnectServiceRpc(stop, *next_poll);
        if (bound == 0) {
          Report(kLinked);
          grace_over = true;
          bind_again = false;
          serving = watch_process_(link_.SessionPeerPid());
        } else {
          bind_again = bound != kzr::win32::kAccessDenied;
          if (bound == kzr::win32::kAccessDenied) {
            grace_over = true;
            Report(kServiceGone);
          } else if (in_grace()) {
            Report(kLinkNotYet);
          } else if (words_.ServiceLinkState.load() != kServiceGone) {
            Report(kServiceGone);  // once: a bind tried again has nothing new to tell
          }
        }
      } else if (grace) {
        Report(kLinkNotYet);
      } else {
        serving.reset();
        link_.CloseServiceRpc();
        Report(kServiceGone);
      }
    }
    // While in the grace a service that is not up yet is looked at afresh at every poll.
    if (!in_grace()) previous = run.state;
    platform::os::WaitList wakers{stop, wake_};
    if (serving) wakers.push_back(serving);
    const auto now = clock_.Now();
    const auto waited =
        platform::os::WaitAny(wakers, *next_poll > now ? *next_poll - now : platform::os::Milliseconds(0), clock_);
    if (waited.status == platform::os::WaitStatus::kFailed || (waited.signalled() && waited.index == 0)) return;
    if (waited.timed_out()) next_poll.reset();
  }
}
