/*
 * Asks the Linux kernel for the caller's thread id; gettid cannot fail.
 */
#include "service/engine/common/thread_id.h"

#include <unistd.h>

namespace Veilpath {

std::uint32_t CurrentThreadId() noexcept { return static_cast<std::uint32_t>(::gettid()); }

}  // namespace Veilpath
