/*
 * Carries an engine from construction through start to shutdown for its host. CreateEngineRuntime
 * installs the environment first, so that it is in place before any engine part is built, then
 * constructs and starts the runtime. ShutdownEngineRuntime takes the runtime from the caller and
 * destroys it if the engine stopped in time. Otherwise ownership moves to a keeper thread, which
 * lets go once the leftover threads have ended.
 */
#include "service/engine/core/engine_runtime.h"

#include "kzr/ip/ip_library.h"
#include "platform/os/thread.h"
#include "platform/os/wait.h"
#include "service/engine/common/vpn_exception.h"
#include "service/engine/core/environment.h"

#include <cstdint>
#include <iostream>
#include <utility>
#include <vector>

namespace Veilpath {
namespace {

// When a keeper thread cannot be started, the runtime stays here for the life
// of the process: never freed under a thread that still uses it.
void KeepForever(std::shared_ptr<EngineRuntime> runtime) {
  static std::mutex mutex;
  static std::vector<std::shared_ptr<EngineRuntime>> kept;
  const std::lock_guard lock(mutex);
  kept.push_back(std::move(runtime));
}

// Holds a runtime whose shutdown timed out until the threads it waited for
// have ended, then lets it go.
void KeepUntilThreadsEnd(std::unique_ptr<EngineRuntime> owned) {
  std::shared_ptr<EngineRuntime> runtime = std::move(owned);
  auto threads = runtime->engine().ThreadsLeftRunning();
  // The lambda captures its own reference, so the local one is still there for KeepForever when no
  // thread could be started.
  const auto keeper = platform::os::Thread::Start(
      [runtime, threads]() mutable {
        platform::os::WaitAll(threads, platform::os::kInfinite, runtime->engine().Clock());
        // Only after the wait: the wait uses the engine's clock, which the runtime keeps alive.
        runtime.reset();
        return 0u;
      },
      {.name = "EngineKeeper"});
  if (!keeper) KeepForever(std::move(runtime));
}

}  // namespace

EngineRuntime::EngineRuntime(EngineParts parts) : engine_(VeilpathEngine::Create(std::move(parts))) {}

EngineRuntime::~EngineRuntime() {
  if (ip_library_open_) ip::lib::free();
}

bool EngineRuntime::Start() {
  try {
    const auto result = ip::lib::init();
    if (result != 0) throw VpnException(static_cast<std::int32_t>(result), L"Initialization of QuorvIP failed");
    // Set before the engine starts, so that the destructor still frees the library when one of the
    // next two calls throws.
    ip_library_open_ = true;
    engine_->Start();
    engine_->StartRefreshThread();
    return true;
  } catch (const VpnException&) {
    engine_->SetState(VpnState::StateError);
    engine_->AbandonStart();
    return false;
  }
}

void EngineRuntime::RefreshStatusIfIdle() const {
  const auto state = engine_->State();
  if (state == VpnState::StateInitializing || state == VpnState::StateError) {
    engine_->Events().RefreshStatusNow()->Set();
  }
}

std::unique_ptr<EngineRuntime> CreateEngineRuntime(std::shared_ptr<IVeilpath> environment, EngineParts parts) {
  if (!environment) return nullptr;
  SetEnvironment(environment);
  InstallEngineLogEnvironment(environment);
  std::unique_ptr<EngineRuntime> runtime;
  try {
    runtime = std::make_unique<EngineRuntime>(std::move(parts));
  } catch (const VpnException& error) {
    error.PrintException(std::wcerr);
    return nullptr;
  }
  runtime->engine().Callbacks().ClearStateChanged();
  // Returning null destroys the runtime, which closes the IP library if it was opened; the
  // environment stays installed.
  if (!runtime->Start()) return nullptr;
  return runtime;
}

bool ShutdownEngineRuntime(std::unique_ptr<EngineRuntime>& runtime) {
  if (!runtime) throw VpnException(0, L"Null parameter");
  // Empties the caller's pointer before the shutdown begins, so it is null even when false is
  // returned.
  auto owned = std::move(runtime);
  if (owned->engine().Shutdown()) return true;
  KeepUntilThreadsEnd(std::move(owned));
  return false;
}

}  // namespace Veilpath
