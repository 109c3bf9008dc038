#include "client/app/link/service_watcher.h"

#include "client/app/shared/client_messages.h"
#include "platform/os/wait.h"

#include <utility>

namespace {

constexpr platform::os::Milliseconds kPollInterval{5000};
constexpr int kGracePolls = 3;

}  // namespace

ServiceWatcher::ServiceWatcher(ClientWords& words, ServiceLink& link, ServiceControlOpener open_control,
                               platform::os::Clock& clock)
    : words_(words), link_(link), open_control_(std::move(open_control)), clock_(clock) {}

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

// ServiceWatcherThread.
void ServiceWatcher::Watch(const std::shared_ptr<platform::os::Event>& stop) {
  int previous = words_.ServiceLinkState.load();
  int grace = previous == kLinkNotYet ? kGracePolls : 0;
  const auto control = open_control_();
  if (!control) {
    Report(kServiceGone);
    return;
  }
  for (;;) {
    const ServiceRunState run = control->GetServiceRunState();
    // A session that serves no more, or one whose service was replaced by
    // another process between two polls, is bound anew.
    const bool stale = run.state == kServiceRunning && link_.HasSession() &&
                       (link_.SessionLost() || (run.main_pid != 0 && run.main_pid != link_.SessionPeerPid()));
    bool linked = false;
    if (run.state != previous || stale) {
      if (run.state == kServiceStarting) {
        Report(kLinkNotYet);
      } else if (run.state == kServiceRunning) {
        if (stale) link_.CloseServiceRpc();
        if (link_.ConnectServiceRpc(stop) == 0) {
          Report(kLinked);
          linked = true;
        } else if (grace > 0) {
          Report(kLinkNotYet);
          grace = 0;
        } else {
          Report(kServiceGone);
        }
      } else if (grace > 0) {
        Report(kLinkNotYet);
      } else {
        link_.CloseServiceRpc();
        Report(kServiceGone);
      }
    }
    if (linked) return;
    if (grace == 0) previous = run.state;
    if (platform::os::WaitOne(stop, kPollInterval, clock_).signalled()) return;
    if (grace > 0) --grace;
  }
}
