/*
 * Creates a dump named after the current time and fills it at the fullest level that can be
 * written. The name goes into the shared crash state before any content is written, so
 * RemovePendingDump can delete the file after an ordinary error or a fault. Success clears the
 * pending flag, which keeps the finished dump.
 */
#include "kzr/base/win32_error.h"
#include "service/host/crash/crash_handler.h"
#include "service/host/crash/crash_state.h"
#include "service/host/crash/dump_writer.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace Veilpath {

namespace crash {

void RemovePendingDump() noexcept {
  CrashState& state = State();
  // The exchange tests and clears in one step, so a repeated call deletes nothing.
  if (!state.dump_pending.exchange(false)) return;
  ::unlinkat(state.folder_fd.load(), state.pending_dump_name.data(), 0);
}

}  // namespace crash

std::uint32_t WriteMinidump(const ExceptionPointers* pointers) {
  crash::CrashState& state = crash::State();
  const int folder = state.folder_fd.load();
  if (folder < 0) return kDumpWriterMissing;

  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  crash::CrashText name;
  crash::AppendDumpFileName(name, now.tv_sec, now.tv_nsec);
  const int file = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (file < 0) return kzr::win32::FromErrno(errno);
  const std::string_view written = name.view();
  const std::size_t kept = std::min(written.size(), state.pending_dump_name.size() - 1);
  std::copy_n(written.begin(), kept, state.pending_dump_name.begin());
  state.pending_dump_name[kept] = '\0';
  // Set only once the name is complete and terminated; set earlier, a fault could unlink a partial
  // name.
  state.dump_pending.store(true);

  int error = 0;
  for (const auto level : {crash::DumpLevel::kFull, crash::DumpLevel::kReduced, crash::DumpLevel::kMinimal}) {
    // Each attempt empties the file first, so a failed full dump leaves no remains ahead of the
    // reduced one.
    error = crash::WriteDumpFile(file, pointers, level, state.maps_fd.load());
    if (error == 0) break;
  }
  ::close(file);
  if (error != 0) {
    crash::RemovePendingDump();
    return kzr::win32::FromErrno(error);
  }
  state.dump_pending.store(false);
  return 0;
}

}  // namespace Veilpath
