/*
 * Appends crash text to the log through the folder descriptor held in the shared crash state, with
 * standard error as a separate channel that needs no installed handler.
 */
#include "platform/os/write_all.h"
#include "service/host/crash/crash_handler.h"
#include "service/host/crash/crash_state.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>

namespace Veilpath {
namespace crash {

void AppendCrashLogBytes(std::string_view bytes) noexcept {
  const int folder = State().folder_fd.load();
  if (folder < 0) return;
  // O_APPEND places each write at the current end of the file, so two crashing threads do not
  // overwrite each other's lines.
  const int log = ::openat(folder, kCrashLogName, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (log < 0) return;
  static_cast<void>(platform::os::WriteAll(log, bytes));
  ::close(log);
}

void DebugOutput(std::string_view text) noexcept { static_cast<void>(platform::os::WriteAll(STDERR_FILENO, text)); }

}  // namespace crash

void AppendCrashLog(std::wstring_view text) {
  // One write per call: a longer text is cut rather than split.
  std::array<char, 1024> bytes{};
  std::size_t size = 0;
  for (const wchar_t c : text) {
    if (size == bytes.size()) break;
    // The unsigned cast keeps a negative wchar_t from passing the ASCII test.
    bytes[size++] = static_cast<std::uint32_t>(c) < 0x80 ? static_cast<char>(c) : '?';
  }
  crash::AppendCrashLogBytes({bytes.data(), size});
}

}  // namespace Veilpath
