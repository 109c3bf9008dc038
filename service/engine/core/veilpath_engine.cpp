/*
 * Creates and tears down the engine and gives threads access to its shared state. Thread handles
 * are read under threads_mutex_ and the SSID under status_mutex_, each returned as a copy that
 * stays usable after the unlock.
 */
#include "service/engine/core/veilpath_engine.h"

#include "platform/os/thread.h"

#include <chrono>
#include <utility>

namespace Veilpath {

std::shared_ptr<VeilpathEngine> VeilpathEngine::Create(EngineParts parts) {
  return std::make_shared<VeilpathEngine>(Key{}, std::move(parts));
}

// The clock is taken from parts_ because the parameter is already moved from; parts_ must
// therefore stay declared before clock_.
VeilpathEngine::VeilpathEngine(Key, EngineParts parts)
    : parts_(std::move(parts)), clock_(parts_.Clock ? parts_.Clock : SharedRealClock()) {}

VeilpathEngine::~VeilpathEngine() {
  // The stop reason is in place before the disconnect begins, and the connection goes while the
  // back end and watchdog still exist.
  if (connection_) {
    connection_->SetStopReason(StopReason::kServiceStopping);
    connection_->BeginDisconnectFromServer();
    connection_.reset();
  }
  backend_.reset();
  watchdog_.reset();
}

std::int64_t VeilpathEngine::Now() const {
  return static_cast<std::int64_t>(std::chrono::system_clock::to_time_t(clock_->WallTime()));
}

bool VeilpathEngine::OnRefreshThread() const { return platform::os::CurrentThreadId() == refresh_thread_id_.load(); }

std::shared_ptr<platform::os::Thread> VeilpathEngine::RefreshThread() const {
  const std::lock_guard lock(threads_mutex_);
  return refresh_thread_;
}

std::shared_ptr<platform::os::Thread> VeilpathEngine::PingThread() const {
  const std::lock_guard lock(threads_mutex_);
  return ping_thread_;
}

std::wstring VeilpathEngine::LastUnsecuredSsid() const {
  const std::lock_guard lock(status_mutex_);
  return last_unsecured_ssid_;
}

void VeilpathEngine::SetLastUnsecuredSsid(std::wstring ssid) {
  const std::lock_guard lock(status_mutex_);
  last_unsecured_ssid_ = std::move(ssid);
}

}  // namespace Veilpath
