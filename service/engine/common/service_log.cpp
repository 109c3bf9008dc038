#include "service/engine/common/service_log.h"

#include "platform/os/thread.h"
#include "platform/os/utf8.h"
#include "service/engine/common/log_environment.h"
#include "service/engine/common/log_file.h"
#include "service/engine/common/log_record.h"

#include <ctime>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>

namespace Veilpath {
namespace {

// Everything the writer shares between threads, under one lock. Holding it
// across the file write keeps each write whole and the rotation single.
struct LogState {
  std::mutex mutex;
  std::wstring last_log_text;
  std::set<std::uint32_t> silenced_threads;
};

// Never destroyed: a thread that ended detached (the engine's last reference
// may go on one of its own threads) has no order with the exit's destructors.
LogState& State() {
  static LogState* const state = new LogState;
  return *state;
}

// The environment may log (an exception it raises logs itself); such a nested
// call on the same thread is dropped instead of recursing or deadlocking.
thread_local bool in_writer = false;

std::optional<std::filesystem::path> LogDataFolder() {
  const auto environment = CurrentLogEnvironment();
  if (!environment) return std::nullopt;
  const std::optional<std::wstring> folder = environment->DataFolder();
  if (!folder || folder->empty()) return std::nullopt;
  std::filesystem::path path = platform::os::PathFromWide(*folder);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

}  // namespace

void WriteLog(bool time_stamp, std::wstring_view text, bool end_of_line, bool openvpn_line) noexcept {
  if (in_writer) return;
  in_writer = true;
  try {
    const std::optional<std::filesystem::path> data_folder = LogDataFolder();
    auto& state = State();
    const std::lock_guard lock(state.mutex);
    if (!state.silenced_threads.contains(platform::os::CurrentThreadId()) && text != state.last_log_text) {
      state.last_log_text.assign(text);
      if (data_folder) {
        const LogRecordParts parts{time_stamp, end_of_line, openvpn_line};
        AppendToLogFile(*data_folder, ComposeLogRecord(parts, text, std::time(nullptr)));
      }
    }
  } catch (...) {
    // The writer never raises: the text is dropped.
  }
  in_writer = false;
}

void AddSilencedThread(std::uint32_t thread_id) {
  auto& state = State();
  const std::lock_guard lock(state.mutex);
  state.silenced_threads.insert(thread_id);
}

void RemoveSilencedThread(std::uint32_t thread_id) {
  auto& state = State();
  const std::lock_guard lock(state.mutex);
  state.silenced_threads.erase(thread_id);
}

}  // namespace Veilpath
