#include "service/host/command/engine_slot.h"

#include <utility>

namespace Veilpath {

void CallMutex::lock() {
  std::unique_lock lock(mutex_);
  released_.wait(lock, [this] { return !held_; });
  held_ = true;
}

bool CallMutex::try_lock_for(std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  if (!released_.wait_for(lock, bound, [this] { return !held_; })) return false;
  held_ = true;
  return true;
}

void CallMutex::unlock() {
  {
    const std::lock_guard lock(mutex_);
    held_ = false;
  }
  released_.notify_one();
}

void EngineSlot::Install(std::unique_ptr<EngineRuntime> runtime) {
  const std::lock_guard call(call_mutex_);
  const std::lock_guard pointer(pointer_mutex_);
  runtime_ = std::move(runtime);
  stopping_ = false;
}

bool EngineSlot::Shutdown() {
  EngineRuntime* stopping = nullptr;
  {
    const std::lock_guard pointer(pointer_mutex_);
    if (stopping_ || !runtime_) return false;
    stopping_ = true;
    stopping = runtime_.get();
  }
  // The client has been told that the service stops: what the shutdown itself
  // changes, and whatever a thread that outlives it raises, reaches no one.
  stopping->SetCallbacksInstalled(false);
  stopping->InstallCallbacks({});
  // A procedure still inside the engine leaves first (none waits on the
  // network under the mutex); the shutdown runs under the mutex, and its
  // disconnect ends whatever that procedure started.
  const std::lock_guard call(call_mutex_);
  std::unique_ptr<EngineRuntime> runtime;
  {
    const std::lock_guard pointer(pointer_mutex_);
    runtime = std::move(runtime_);
  }
  return ShutdownEngineRuntime(runtime);
}

bool EngineSlot::HasEngine() const {
  const std::lock_guard pointer(pointer_mutex_);
  return runtime_ != nullptr && !stopping_;
}

std::shared_ptr<VeilpathEngine> EngineSlot::Engine() const {
  const std::lock_guard pointer(pointer_mutex_);
  return runtime_ && !stopping_ ? runtime_->SharedEngine() : nullptr;
}

EngineRuntime* EngineSlot::RuntimeLocked() const {
  const std::lock_guard pointer(pointer_mutex_);
  return stopping_ ? nullptr : runtime_.get();
}

}  // namespace Veilpath
