#pragma once

#include "platform/os/clock.h"
#include "platform/os/thread.h"

#include <cstdint>
#include <functional>
#include <memory>

// Thread calls of the operating-system helper library. Every call returns 0
// on success and a system error number otherwise.
namespace kzr::base {

// The thread object itself: closing the handle drops a reference only.
using ThreadHandle = std::shared_ptr<platform::os::Thread>;
using ThreadProcedure = std::function<std::uint32_t(void*)>;

// Flag of dep_osBeginThread: the thread waits for dep_osSuspendThread.
inline constexpr std::uint32_t kThreadCreateSuspended = 4;
// The milliseconds of dep_osWaitForThread that wait without limit.
inline constexpr std::int32_t kWaitInfinite = -1;

// Starts `procedure(argument)` on a new thread and gives its handle.
int dep_osBeginThread(ThreadProcedure procedure, void* argument, std::uint32_t flags, ThreadHandle& handle);

// Lets a thread created suspended run (the library's name for resuming).
int dep_osSuspendThread(const ThreadHandle& handle, std::uint32_t reserved);

// 0 once the thread has ended; 258 when `milliseconds` passed first.
int dep_osWaitForThread(const ThreadHandle& handle, std::int32_t milliseconds,
                        platform::os::Clock& clock = platform::os::RealClock::Instance());

// The calling thread's id.
std::uint32_t dep_osGetID();

}  // namespace kzr::base
