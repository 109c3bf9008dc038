#include "kzr/base/win32_error.h"
#include "platform/os/wait.h"
#include "service/engine/common/vpn_exception.h"
#include "service/engine/core/result_codes.h"
#include "service/engine/core/veilpath_engine.h"

#include <chrono>
#include <cstdint>
#include <iostream>
#include <mutex>

namespace Veilpath {
namespace {

using platform::os::Milliseconds;
using platform::os::WaitList;

// The longest a shutdown waits for the engine's threads, all together.
constexpr Milliseconds kShutdownWaitBound{3500};

// What a failed wait call returns (the value that ends up in the error).
constexpr std::int32_t kWaitFailed = -1;

std::int32_t LastErrorCode() { return static_cast<std::int32_t>(kzr::win32::GetLastError()); }

void AddWhenSet(WaitList& list, const std::shared_ptr<platform::os::Thread>& thread) {
  if (thread) list.push_back(thread);
}

}  // namespace

bool VeilpathEngine::BeginShutdown() {
  // Each time: a connect that came in between has started an attempt the
  // last disconnect did not see.
  if (connection_) {
    connection_->SetStopReason(StopReason::kServiceStopping);
    connection_->BeginDisconnectFromServer();
  }
  const std::lock_guard lock(shutdown_mutex_);
  if (!shutdown_signalled_) shutdown_signalled_ = SignalShutdown();
  return *shutdown_signalled_;
}

bool VeilpathEngine::SignalShutdown() {
  try {
    const auto shutdown_event = events_.ServiceShutdownEvent();
    if (!shutdown_event) {
      throw VpnException(static_cast<std::int32_t>(kzr::win32::kInvalidHandle), L"Shutdown: shutdown event - error: ");
    }
    const auto poll = platform::os::WaitOne(shutdown_event, Milliseconds(0), *clock_);
    if (poll.signalled()) {
      throw VpnException(static_cast<std::int32_t>(ResultCode::kShutdownAlreadySignalled),
                         L"Shutdown: shutdown event state: ");
    }
    if (!poll.timed_out()) throw VpnException(kWaitFailed, L"WaitForSingleObject returned with value: ");
    shutdown_event->Set();
    return true;
  } catch (const VpnException& error) {
    error.PrintException(std::wcerr);
    return false;
  }
}

bool VeilpathEngine::Shutdown() {
  // Disconnects again, after BeginShutdown too: the host calls this once no
  // procedure is inside the engine any more.
  bool all_ended = BeginShutdown();
  {
    // A later Shutdown checks the event anew.
    const std::lock_guard lock(shutdown_mutex_);
    shutdown_signalled_.reset();
  }
  WaitList threads;
  if (all_ended) {
    try {
      // Its reports run on threads of its own; a report under way finishes
      // here, before the threads it may have started are collected.
      watchdog_.reset();

      threads = CollectThreadsForShutdown();
      if (!threads.empty()) {
        const auto wait = platform::os::WaitAll(threads, kShutdownWaitBound, *clock_);
        if (wait.timed_out()) throw VpnException(0, L"threads waiting time-out interval elapsed");
        if (!wait.signalled()) throw VpnException(LastErrorCode(), L"WaitForMultipleObjects returned error: ");
      }
    } catch (const VpnException& error) {
      error.PrintException(std::wcerr);
      all_ended = false;
    }
  }

  {
    const std::lock_guard lock(threads_mutex_);
    ping_thread_.reset();
    refresh_thread_.reset();
    if (!all_ended) threads_left_running_ = threads;
  }
  if (all_ended && connection_) connection_->CloseConnectionHandles();
  events_.CloseQuorvVpnShutdownEvent();
  events_.CloseServiceShutdownEvent();
  if (connection_) connection_->terminateOpenVpnProcess();
  return all_ended;
}

WaitList VeilpathEngine::CollectThreadsForShutdown() {
  WaitList threads;
  if (connection_) {
    AddWhenSet(threads, connection_->ReaderThread());
    AddWhenSet(threads, connection_->ConnectionThread());
    AddWhenSet(threads, connection_->InfoThread());
  }
  // Under the one lock that starting a thread takes: a ping thread that a
  // running thread starts now is either in this list or never starts.
  const std::lock_guard lock(threads_mutex_);
  shutdown_began_ = true;
  AddWhenSet(threads, ping_thread_);
  AddWhenSet(threads, refresh_thread_);
  for (const auto& thread : owned_threads_) threads.push_back(thread);
  return threads;
}

WaitList VeilpathEngine::ThreadsLeftRunning() const {
  const std::lock_guard lock(threads_mutex_);
  return threads_left_running_;
}

}  // namespace Veilpath
