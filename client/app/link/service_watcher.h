#pragma once

#include "client/app/link/service_control.h"
#include "client/app/link/service_link.h"
#include "client/app/shared/client_words.h"
#include "platform/os/clock.h"
#include "platform/os/event.h"
#include "platform/os/thread.h"

#include <sys/types.h>

#include <functional>
#include <memory>
#include <mutex>

// Watches the process that serves the session: what it returns is
// signalled once that process ended; null when it cannot be watched.
using ProcessEndWatcher = std::function<std::shared_ptr<platform::os::Waitable>(pid_t pid)>;

// The service watcher: it follows the service's run state every 5 s on the
// clock, and at once when woken or when the process that serves the session
// ends, and keeps ServiceLinkState (it alone writes it), telling the tray of
// each value. It binds as soon as the service runs and goes on watching while
// linked, so that a service that went without its stopping notice (killed)
// is seen gone within a poll; a session whose service went (a call found it
// gone, its process ended, or another process now runs the service) is
// bound anew. In the first 15 s after a start with nothing linked yet, a
// service that does not run, or does not answer, is reported as 0, not 2. A
// bind lasts until the next poll at most. A bind the service (or the
// endpoint's check) refused is 2 at once and waits for the run state to
// change; any other failed bind is tried again at each poll while the
// service runs.
class ServiceWatcher {
 public:
  ServiceWatcher(ClientWords& words, ServiceLink& link, ServiceControlOpener open_control, platform::os::Clock& clock,
                 ProcessEndWatcher watch_process = WatchServiceProcess);
  // Waits for a running watcher, which uses this object: set its stop event first.
  ~ServiceWatcher();
  ServiceWatcher(const ServiceWatcher&) = delete;
  ServiceWatcher& operator=(const ServiceWatcher&) = delete;

  // StartServiceWatcher: one watcher at a time; a start while one runs makes
  // it poll now and, should it end, look again from the start.
  void Start(std::shared_ptr<platform::os::Event> stop);
  // The service spoke (a notice while not linked): a running watcher polls
  // now rather than at the end of its interval. Any thread.
  void Wake();
  // The running watcher's thread (ServiceWatcherTask); null before the first start.
  [[nodiscard]] std::shared_ptr<platform::os::Thread> Task() const;

  // The kernel's word that a process ended (its pidfd).
  static std::shared_ptr<platform::os::Waitable> WatchServiceProcess(pid_t pid);

 private:
  void Run(const std::shared_ptr<platform::os::Event>& stop);
  void Watch(const std::shared_ptr<platform::os::Event>& stop);
  void Report(int value);

  ClientWords& words_;
  ServiceLink& link_;
  const ServiceControlOpener open_control_;
  platform::os::Clock& clock_;
  const ProcessEndWatcher watch_process_;
  const std::shared_ptr<platform::os::Event> wake_;  // auto reset

  mutable std::mutex mutex_;
  std::shared_ptr<platform::os::Thread> task_;  // guarded by mutex_
  bool running_ = false;                        // guarded by mutex_
  bool again_ = false;                          // guarded by mutex_
};
