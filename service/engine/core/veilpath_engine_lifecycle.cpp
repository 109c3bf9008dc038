/*
 * Builds the engine's parts and starts its threads. Start creates the back-end client, the
 * connection and the watchdog before it starts OptimalLocationThread, so that thread finds the
 * pointers settled. Owned threads and the ping thread are started and recorded under
 * threads_mutex_, the lock under which Shutdown sets shutdown_began_ and collects them, so each is
 * either in its wait list or refused. Ping requests share one thread, which fetches the next
 * request itself when it has finished one.
 */
#include "kzr/base/win32_error.h"
#include "service/engine/common/text_conversion.h"
#include "service/engine/common/vpn_exception.h"
#include "service/engine/core/veilpath_engine.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <future>
#include <iostream>
#include <optional>
#include <utility>

namespace Veilpath {
namespace {

// Reads the last error when called, so nothing that may change it can come between the failure and
// this call. Paths that fail without a system call set a code first for this reason.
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
  // The thread's procedure holds its own copies of the callable and the argument. With a shared
  // engine pointer as argument, this is what keeps the engine alive while the thread runs.
  return platform::os::Thread::Start([procedure, argument = std::move(argument)] { return procedure(argument); },
                                     std::move(options));
}

}  // namespace

// A factory that is not set leaves its pointer null, so users of the parts must test for it. An
// exception does not undo what was created before it: those parts stay in the engine.
void VeilpathEngine::Start() {
  try {
    if (parts_.CreateBackendClient) backend_ = parts_.CreateBackendClient(*this);
    if (parts_.CreateConnection) connection_ = parts_.CreateConnection(*this);
  } catch (const VpnException& error) {
    error.PrintException(std::wcerr);
    throw;
  }
  CreateWatchdog();
  const auto optimal_location = parts_.OptimalLocationThread;
  if (!optimal_location) {
    kzr::win32::SetLastError(kzr::win32::kInvalidParameter);
    throw ThreadNotCreated();
  }
  if (!StartOwnedThread([optimal_location, engine = shared_from_this()] { return optimal_location(engine); },
                        "OptimalLocationThread")) {
    throw ThreadNotCreated();
  }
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
  // Thrown before anything is stored, so a failed start leaves the refresh thread's handle and id
  // as they were.
  if (!thread) throw ThreadNotCreated();
  {
    const std::lock_guard lock(threads_mutex_);
    refresh_thread_ = thread;
  }
  refresh_thread_id_.store(thread->id());
  thread->Resume();
}

// Only sets the event and waits for nothing. A Shutdown that follows finds the event already set,
// so it returns false without collecting threads.
void VeilpathEngine::AbandonStart() {
  if (const auto shutdown = events_.ServiceShutdownEvent()) shutdown->Set();
}

std::shared_ptr<platform::os::Thread> VeilpathEngine::StartEngineThread(const EngineThreadProcedure& procedure,
                                                                        const char* name, bool suspended) {
  return StartPartThread(procedure, shared_from_this(), {.name = name, .suspended = suspended});
}

std::shared_ptr<platform::os::Thread> VeilpathEngine::StartOwnedThread(std::function<std::uint32_t()> procedure,
                                                                       const char* name) {
  const std::lock_guard lock(threads_mutex_);
  return StartOwnedThreadLocked(std::move(procedure), name);
}

std::shared_ptr<platform::os::Thread> VeilpathEngine::StartOwnedThreadLocked(std::function<std::uint32_t()> procedure,
                                                                             const char* name) {
  if (shutdown_began_) {
    kzr::win32::SetLastError(kzr::win32::kInvalidHandle);
    return nullptr;
  }
  // Drops finished threads at each start, so the list does not grow with every thread ever run: of
  // three entries with two exit codes, one stays and the new thread becomes the second.
  std::erase_if(owned_threads_, [](const auto& thread) { return thread->ExitCode().has_value(); });
  auto thread = platform::os::Thread::Start(std::move(procedure), {.name = name});
  if (thread) owned_threads_.push_back(thread);
  return thread;
}

std::shared_future<std::uint32_t> VeilpathEngine::ReloadBackendSettings() {
  IBackendClient* backend = backend_.get();
  if (backend == nullptr) return {};
  const std::lock_guard lock(threads_mutex_);
  // A wait of zero seconds polls without blocking under the lock. Only a download still running is
  // shared; a finished result is not reused, and the call starts a new download.
  if (settings_reload_.valid() && settings_reload_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    return settings_reload_;
  }
  // Held by a shared pointer because std::function needs a copyable callable and a packaged_task
  // can only be moved. The task also catches what getSettings throws and hands it to the future.
  auto download = std::make_shared<std::packaged_task<std::uint32_t()>>([backend] { return backend->getSettings(); });
  std::shared_future<std::uint32_t> result = download->get_future().share();
  // The Locked variant, as threads_mutex_ is already held and is not recursive. The captured
  // engine owns the client behind the raw backend pointer, so that pointer stays valid during the
  // download.
  const auto thread = StartOwnedThreadLocked(
      [download, engine = shared_from_this()] {
        (*download)();
        return 0u;
      },
      "SettingsReload");
  if (!thread) return {};
  settings_reload_ = result;
  return result;
}

bool VeilpathEngine::StartPingThread(ServerList servers, PingMode mode) {
  PingRequest request{.Mode = mode,
                      .Engine = shared_from_this(),
                      .Servers = std::move(servers),
                      .Replaced = platform::os::Event::Create(platform::os::ResetMode::kManual, false)};
  const std::lock_guard lock(threads_mutex_);
  // One ping thread: requests cannot pile up threads, and the handle Shutdown
  // waits for is the one that runs. A newer request replaces the one it works
  // on (or one still waiting for it).
  if (ping_thread_takes_requests_) {
    // If A runs, B waits and C arrives, B's event is set here and C takes B's place, so B is never
    // run; A's event was set when B arrived.
    latest_ping_replaced_->Set();
    latest_ping_replaced_ = request.Replaced;
    next_ping_request_ = std::move(request);
    return true;
  }
  std::shared_ptr<platform::os::Thread> thread;
  if (!parts_.PingThread || shutdown_began_) {
    kzr::win32::SetLastError(kzr::win32::kInvalidParameter);
  } else {
    // Copied before the request is moved into the thread's procedure, and stored only once the
    // thread exists.
    const auto replaced = request.Replaced;
    thread = platform::os::Thread::Start(
        [this, first = std::move(request)]() mutable { return RunPingRequests(std::move(first)); },
        {.name = "PingThread"});
    if (thread) latest_ping_replaced_ = replaced;
  }
  if (!thread) {
    ThreadNotCreated().PrintException(std::wcerr);
    return false;
  }
  // A thread that took its last request may still be on its way out.
  if (ping_thread_ && !ping_thread_->ExitCode()) owned_threads_.push_back(ping_thread_);
  ping_thread_ = std::move(thread);
  // Set before the lock is released: however quickly the new thread finishes its first request,
  // NextPingRequest has to wait for this lock and cannot clear the flag too early.
  ping_thread_takes_requests_ = true;
  return true;
}

std::uint32_t VeilpathEngine::RunPingRequests(PingRequest request) {
  std::uint32_t result = 0;
  for (std::optional<PingRequest> next = std::move(request); next; next = NextPingRequest()) {
    result = parts_.PingThread(std::move(*next));
  }
  return result;
}

std::optional<PingRequest> VeilpathEngine::NextPingRequest() {
  const std::lock_guard lock(threads_mutex_);
  std::optional<PingRequest> next = std::exchange(next_ping_request_, std::nullopt);
  // Cleared under the same lock that found no request. Otherwise StartPingThread could leave a
  // request in between for a thread that no longer looks for one.
  if (!next) ping_thread_takes_requests_ = false;
  return next;
}

}  // namespace Veilpath
