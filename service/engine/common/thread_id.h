#pragma once

#include <cstdint>

namespace Veilpath {

// The calling thread's kernel thread id (the id the log and the debugger
// naming use to tell threads apart).
std::uint32_t CurrentThreadId() noexcept;

}  // namespace Veilpath
