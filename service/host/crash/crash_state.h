#pragma once

#include <setjmp.h>
#include <sys/types.h>

#include <array>
#include <atomic>
#include <string_view>

// The crash handler's process-wide state, each value written once; internal
// to the crash handler. The descriptors are opened at install time so that
// the handler itself only opens files relative to them.
namespace Veilpath::crash {

// Where a fault inside the report goes back to (the handler's counterpart of
// catching an exception).
struct RecoveryPoint {
  sigjmp_buf jump;
};

struct CrashState {
  std::atomic<bool> handler_installed{false};
  std::atomic<bool> filter_installed{false};
  std::atomic<bool> filter_entered{false};
  std::atomic<bool> report_generated{false};
  std::atomic<bool> report_finished{false};
  // Threads that entered the filter, and the later ones that wrote their warning.
  std::atomic<int> filter_calls{0};
  std::atomic<int> warnings_written{0};
  // The protected region of the thread that writes the report, if any.
  std::atomic<RecoveryPoint*> recovery{nullptr};
  std::atomic<pid_t> recovery_thread{0};
  // The dumps folder; -1 until installed.
  std::atomic<int> folder_fd{-1};
  // /proc/self/maps, read again from its start for each dump; -1 when closed to us.
  std::atomic<int> maps_fd{-1};
  // The dump being written, so that a report cut by a fault removes it.
  std::atomic<bool> dump_pending{false};
  std::array<char, 64> pending_dump_name{};
};

CrashState& State() noexcept;

inline constexpr char kCrashLogName[] = "crash.log";

// Runs `work` so that a fault inside it returns here instead of ending the
// process; false when it faulted. The crash signals are unblocked meanwhile.
bool RunProtected(void (*work)(void* context), void* context) noexcept;

template <typename Work>
bool RunProtected(Work& work) noexcept {
  return RunProtected([](void* context) { (*static_cast<Work*>(context))(); }, &work);
}

// Deletes a dump whose writing a fault cut short.
void RemovePendingDump() noexcept;

// Appends bytes to "crash.log" in one write; async-signal-safe.
void AppendCrashLogBytes(std::string_view bytes) noexcept;

// The debugger channel of the original: standard error.
void DebugOutput(std::string_view text) noexcept;

}  // namespace Veilpath::crash
