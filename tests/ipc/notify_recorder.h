/*
 * Collects a client's incoming notifications as text, so a test can compare a whole sequence at
 * once. Each routine formats one line and hands it to Note, which stores it under the mutex and
 * wakes any waiter. Take and TakeAtLeast empty the store, so each call returns what came since the
 * previous one.
 */
#pragma once

#include "ipc/notify_interface.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Veilpath::testing {

// A client's notification routines that write down what arrived, one line
// per call ("state 3", "toaster 1 <text length>", ...), and answer `result`.
class NotifyRecorder final : public ipc::ClientNotifyRoutines {
 public:
  std::uint32_t NotifyStateNotice(const ipc::StateNotice& notice) override {
    // Of the five values, the last alone is recorded; a notice of {0, 0, 0, 0, 9} becomes "notice
    // 9".
    return Note(L"notice " + std::to_wstring(notice.Values[4]));
  }
  std::uint32_t NotifyServiceStopping() override { return Note(L"stopping"); }
  std::uint32_t NotifyServerListChanged() override { return Note(L"list changed"); }
  std::uint32_t NotifyServerPinged(const ipc::ServerWireRecord& server) override {
    return Note(L"pinged " + ipc::GetText(server.HostName));
  }
  std::uint32_t NotifyErrorChanged(ipc::Enum16 on_init, ipc::Enum16 error) override {
    return Note(L"error " + std::to_wstring(on_init) + L" " + std::to_wstring(error));
  }
  std::uint32_t NotifyStateChanged(ipc::Enum16 state) override { return Note(L"state " + std::to_wstring(state)); }
  std::uint32_t NotifyStatusChanged(const ipc::ServiceStatusRecord& status) override {
    return Note(L"status " + std::to_wstring(status.State) + L" " + ipc::GetText(status.CurrentServer.HostName));
  }
  std::uint32_t NotifyToaster(ipc::Enum16 kind, std::wstring_view text) override {
    // The length stands in for the text, so a 700-character text still gives a short line to
    // compare.
    return Note(L"toaster " + std::to_wstring(kind) + L" " + std::to_wstring(text.size()));
  }

  std::vector<std::wstring> Take() {
    const std::lock_guard lock(mutex_);
    return std::exchange(lines_, {});
  }

  // Waits until `count` lines arrived (or `timeout` passed) and takes them.
  std::vector<std::wstring> TakeAtLeast(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate guards against spurious wakeups and against lines that arrived before the
    // wait. On a timeout the caller gets fewer than `count` lines, and it may also get more, so it
    // must check what came back.
    arrived_.wait_for(lock, timeout, [&] { return lines_.size() >= count; });
    return std::exchange(lines_, {});
  }

  // Set this before the calls it should answer; the mutex covers the lines and not this value.
  std::uint32_t result = 0;

 private:
  std::uint32_t Note(std::wstring line) {
    {
      // The inner scope releases the mutex before the wakeup, so a woken waiter does not run
      // straight into a lock that is still held.
      const std::lock_guard lock(mutex_);
      lines_.push_back(std::move(line));
    }
    arrived_.notify_all();
    return result;
  }

  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::wstring> lines_;
};

}  // namespace Veilpath::testing
