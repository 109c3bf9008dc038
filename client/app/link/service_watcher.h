#pragma once

#include "client/app/link/service_control.h"
#include "client/app/link/service_link.h"
#include "client/app/shared/client_words.h"
#include "platform/os/clock.h"
#include "platform/os/event.h"
#include "platform/os/thread.h"

#include <memory>
#include <mutex>

// The service watcher: it follows the service's run state every 5 s on the
// clock, and at once when woken, and keeps ServiceLinkState (it alone writes
// it), telling the tray of each value. It binds as soon as the service runs
// and ends once linked; a session whose service went (a call found it gone,
// or another process now runs the service) is bound anew. The first three
// polls after a start with nothing linked yet report a service that does not
// run as 0, not 2. A bind the service (or the endpoint's check) refused is 2
// at once and waits for the run state to change; any other failed bind is
// tried again at each poll while the service runs.
class ServiceWatcher {
 public:
  ServiceWatcher(ClientWords& words, ServiceLink& link, ServiceControlOpener open_control, platform::os::Clock& clock);
  // Waits for a running watcher, which uses this object: set its stop event first.
  ~ServiceWatcher();
  ServiceWatcher(const ServiceWatcher&) = delete;
  ServiceWatcher& operator=(const ServiceWatcher&) = delete;

  // StartServiceWatcher: one watcher at a time; while one runs it is asked to
  // look again from the start once it would end.
  void Start(std::shared_ptr<platform::os::Event> stop);
  // The service spoke (a notice while not linked): a running watcher polls
  // now rather than at the end of its interval. Any thread.
  void Wake();
  // The running watcher's thread (ServiceWatcherTask); null before the first start.
  [[nodiscard]] std::shared_ptr<platform::os::Thread> Task() const;

 private:
  void Run(const std::shared_ptr<platform::os::Event>& stop);
  void Watch(const std::shared_ptr<platform::os::Event>& stop);
  void Report(int value);

  ClientWords& words_;
  ServiceLink& link_;
  const ServiceControlOpener open_control_;
  platform::os::Clock& clock_;
  const std::shared_ptr<platform::os::Event> wake_;  // auto reset

  mutable std::mutex mutex_;
  std::shared_ptr<platform::os::Thread> task_;  // guarded by mutex_
  bool running_ = false;                        // guarded by mutex_
  bool again_ = false;                          // guarded by mutex_
};
