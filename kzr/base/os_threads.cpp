/*
 * Wraps the platform's threads in calls that return error numbers. A handle from dep_osBeginThread
 * is passed to the resume and wait calls, which reject an empty one.
 */
#include "kzr/base/os_threads.h"

#include "kzr/base/win32_error.h"
#include "platform/os/wait.h"

namespace kzr::base {

int dep_osBeginThread(ThreadProcedure procedure, void* argument, std::uint32_t flags, ThreadHandle& handle) {
  if (!procedure) return static_cast<int>(win32::kInvalidParameter);
  platform::os::ThreadOptions options;
  options.suspended = (flags & kThreadCreateSuspended) != 0;
  // The new thread's function owns the procedure, but argument is a bare pointer: what it points
  // to must live as long as the procedure uses it.
  auto thread = platform::os::Thread::Start(
      [procedure = std::move(procedure), argument] { return procedure(argument); }, std::move(options));
  if (!thread) return static_cast<int>(win32::GetLastError());
  // Assigned on success alone; after a failure the caller's handle is unchanged.
  handle = std::move(thread);
  return 0;
}

int dep_osSuspendThread(const ThreadHandle& handle, std::uint32_t /*reserved*/) {
  if (!handle) return static_cast<int>(win32::kInvalidHandle);
  handle->Resume();
  return 0;
}

int dep_osWaitForThread(const ThreadHandle& handle, std::int32_t milliseconds, platform::os::Clock& clock) {
  if (!handle) return static_cast<int>(win32::kInvalidHandle);
  // -1 means no limit, so -2 and below are refused, while 0 and above become the timeout.
  if (milliseconds < kWaitInfinite) return static_cast<int>(win32::kInvalidParameter);
  const auto timeout =
      milliseconds == kWaitInfinite ? platform::os::kInfinite : platform::os::Milliseconds(milliseconds);
  const auto result = platform::os::WaitOne(handle, timeout, clock);
  if (result.signalled()) return 0;
  if (result.timed_out()) return static_cast<int>(win32::kWaitTimeout);
  // Neither signalled nor timed out means that the wait itself failed.
  return static_cast<int>(win32::GetLastError());
}

std::uint32_t dep_osGetID() { return platform::os::CurrentThreadId(); }

}  // namespace kzr::base
