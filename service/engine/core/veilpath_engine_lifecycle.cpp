#include "kzr/base/win32_error.h"
#include "service/engine/common/text_conversion.h"
#include "service/engine/common/vpn_exception.h"
#include "service/engine/core/veilpath_engine.h"

#include <cstdint>
#include <exception>
#include <iostream>
#include <utility>

namespace Veilpath {
namespace {

// ERROR_BUSY: a ping request while the previous one still runs.
constexpr std::uint32_t kBusy = 170;

VpnException ThreadNotCreated() {
  return VpnException(static_cast<std::int32_t>(kzr::win32::GetLastError()), L"CreateThread returned error: ");
}

// Runs an engine part's procedure on its own thread; an empty procedure fails
// like a thread the system cannot give.
template <typename Procedure, typename Argument>
std::shared_ptr<platform::os::Thread> StartPartThread(const Procedure& procedure, Argument argument,
                                                      platform::os::ThreadOptions options) {
  if (!procedure) {
    kzr::win32::SetLastError(kzr::win32::kInvalidParameter);
    return nullptr;
  }
  return platform::os::Thread::Start([procedure, argument = std::move(argument)] { return procedure(argument); },
                                     std::move(options));
}

}  // namespace

void VeilpathEngine::Start() {
  try {
    if (parts_.CreateBackendClient) backend_ = parts_.CreateBackendClient(*this);
    if (parts_.CreateConnection) connection_ = parts_.CreateConnection(*this);
  } catch (const VpnException& error) {
    error.PrintException(std::wcerr);
    throw;
  }
  CreateWatchdog();
  if (!StartEngineThread(parts_.OptimalLocationThread, "OptimalLocationThread", false)) throw ThreadNotCreated();
}

void VeilpathEngine::CreateWatchdog() {
  if (!parts_.CreateWifiWatchdog) return;
  // Weak: the engine owns the watchdog, and a report that arrives after the
  // engine is gone has nobody to go to.
  std::weak_ptr<VeilpathEngine> weak_engine = weak_from_this();
  auto callback = [weak_engine](const WifiWatchdogEvent& event) {
    if (const auto engine = weak_engine.lock()) engine->OnWifiWatchdogEvent(event);
  };
  try {
    watchdog_ = parts_.CreateWifiWatchdog(*this, std::move(callback));
  } catch (const VpnException& error) {
    std::wcerr << L"Failed to create WifiWatchdog: ";
    error.PrintException(std::wcerr);
    watchdog_.reset();
  } catch (const std::exception& error) {
    // Whatever the WLAN layer throws, the engine runs on without the watchdog.
    std::wcerr << L"Failed to create WifiWatchdog: " << to_wide(error.what()) << std::endl;
    watchdog_.reset();
  }
}

void VeilpathEngine::StartRefreshThread() {
  // Started held back so that its handle and id are stored before it can
  // raise anything that asks whether it runs on the refresh thread.
  auto thread = StartEngineThread(parts_.ThreadRefreshCurrentStatus, "ThreadRefreshCurrentStatus", true);
  if (!thread) throw ThreadNotCreated();
  {
    const std::lock_guard lock(threads_mutex_);
    refresh_thread_ = thread;
  }
  refresh_thread_id_.store(thread->id());
  thread->Resume();
}

void VeilpathEngine::AbandonStart() {
  if (const auto shutdown = events_.ServiceShutdownEvent()) shutdown->Set();
}

std::shared_ptr<platform::os::Thread> VeilpathEngine::StartEngineThread(const EngineThreadProcedure& procedure,
                                                                        const char* name, bool suspended) {
  return StartPartThread(procedure, shared_from_this(), {.name = name, .suspended = suspended});
}

bool VeilpathEngine::StartPingThread(ServerList servers, PingMode mode) {
  PingRequest request{.Mode = mode, .Engine = shared_from_this(), .Servers = std::move(servers)};
  const std::lock_guard lock(threads_mutex_);
  // One ping thread at a time: requests cannot pile up threads, and the
  // handle Shutdown waits for is always the one that runs.
  if (ping_thread_ && !ping_thread_->ExitCode()) {
    VpnException(static_cast<std::int32_t>(kBusy), L"PingThread is still running, error: ").PrintException(std::wcerr);
    return false;
  }
  ping_thread_.reset();
  auto thread = StartPartThread(parts_.PingThread, std::move(request), {.name = "PingThread"});
  if (!thread) {
    ThreadNotCreated().PrintException(std::wcerr);
    return false;
  }
  ping_thread_ = std::move(thread);
  return true;
}

}  // namespace Veilpath
