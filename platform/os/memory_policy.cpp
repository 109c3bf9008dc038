#include "platform/os/memory_policy.h"

#include <malloc.h>

#include <algorithm>
#include <climits>

namespace platform::os {

void ReturnLargeBlocksWhenFreed(std::size_t threshold) {
  // A fixed threshold also ends the raising of the heaps' trim threshold.
  ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(std::min<std::size_t>(threshold, INT_MAX)));
}

void UseOneHeap() { ::mallopt(M_ARENA_MAX, 1); }

void ReturnFreedMemory() { ::malloc_trim(0); }

}  // namespace platform::os
