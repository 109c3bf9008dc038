#pragma once

#include <cstdint>
#include <string_view>

namespace Veilpath {

// Thread id that stands for the calling thread.
inline constexpr std::uint32_t kCurrentThread = 0xFFFFFFFF;

// Names a thread of this process for an attached debugger: only when a
// tracer is attached (TracerPid in /proc/self/status) the thread's kernel
// name becomes the name (control characters removed, cut to 15 bytes).
void NameThreadForDebugger(std::uint32_t thread_id, std::string_view name);

// True when a tracer (a debugger) is attached to this process.
bool DebuggerAttached();

// Sets a thread's kernel name (/proc/self/task/<id>/comm); false on failure.
bool SetKernelThreadName(std::uint32_t thread_id, std::string_view name);

}  // namespace Veilpath
