#pragma once

#include "service/engine/core/engine_runtime.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace Veilpath {

// The RPC-call mutex: one holder at a time, and a waiter that may give up
// after a bound (a timed lockable).
class CallMutex {
 public:
  void lock();
  bool try_lock_for(std::chrono::milliseconds bound);
  void unlock();

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;  // guarded by mutex_
};

// The host's hold on the engine: the runtime pointer (null before initialise
// and after stop) and the RPC-call mutex that runs the command procedures one
// at a time. No procedure waits on the network under it. Stop shuts the
// engine down while holding the mutex, so no procedure is inside an engine
// that is going away, and none enters it once the stop began.
class EngineSlot {
 public:
  // Initialise: the runtime that CreateEngineRuntime built.
  void Install(std::unique_ptr<EngineRuntime> runtime);

  // Stop: marks the engine as stopping (procedures from now on, and those
  // waiting for the RPC-call mutex, find no engine) and empties its callback
  // slots; then, under the RPC-call mutex, once a procedure still inside has
  // left, takes the runtime out and shuts the engine down. False when there
  // was no engine or its shutdown failed.
  bool Shutdown();

  [[nodiscard]] bool HasEngine() const;
  // A hold on the engine for a status copy; null when there is none.
  [[nodiscard]] std::shared_ptr<VeilpathEngine> Engine() const;

  // Runs `call` on the runtime under the RPC-call mutex; 21 (ERROR_NOT_READY)
  // without an engine or once the stop began, tested before the mutex is
  // taken and again under it.
  template <typename Call>
  std::uint32_t WithRuntime(Call call) {
    if (!HasEngine()) return kNotReady;
    const std::lock_guard lock(call_mutex_);
    EngineRuntime* runtime = RuntimeLocked();
    return runtime == nullptr ? kNotReady : call(*runtime);
  }

  // Runs `call` under the RPC-call mutex, engine or not.
  template <typename Call>
  auto Serialised(Call call) {
    const std::lock_guard lock(call_mutex_);
    return call();
  }

  // Runs `read` on a status copy in turn with the other procedures, but
  // waits for the RPC-call mutex at most `bound`: a procedure that holds it
  // longer (a stop) does not hold up a status read, which the engine's own
  // status mutex keeps consistent. 21 without an engine.
  template <typename Read>
  std::uint32_t ReadStatus(std::chrono::milliseconds bound, Read read) {
    const auto engine = Engine();
    if (!engine) return kNotReady;
    std::unique_lock lock(call_mutex_, std::defer_lock);
    if (lock.try_lock_for(bound) && !HasEngine()) return kNotReady;
    return read(engine->GetStatus());
  }

 private:
  static constexpr std::uint32_t kNotReady = 21;

  EngineRuntime* RuntimeLocked() const;

  CallMutex call_mutex_;
  mutable std::mutex pointer_mutex_;
  // Guarded by pointer_mutex_. Install sets both under call_mutex_ too;
  // Shutdown sets stopping_ first and takes the runtime out under call_mutex_.
  std::unique_ptr<EngineRuntime> runtime_;
  bool stopping_ = false;
};

}  // namespace Veilpath
