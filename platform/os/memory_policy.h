#pragma once

#include <cstddef>

namespace platform::os {

// From now on every block of at least `threshold` bytes gets memory of its
// own from the system and gives it back as soon as it is freed. By default
// the C library raises that threshold after the first large block it frees,
// and the large blocks after it stay with the heap of the thread that used
// them: a server whose connection threads build long answers would keep them
// all long after the connections ended. For a program's start.
void ReturnLargeBlocksWhenFreed(std::size_t threshold = 256 * 1024);

// Every thread allocates from the one heap. By default the C library gives
// threads that meet in the allocator heaps of their own, up to eight per
// core, and each keeps the memory it once held: for a program of a few
// threads of which none allocates much. For a program's start, before its
// threads.
void UseOneHeap();

// Hands the memory that is free inside the heaps back to the system: after a
// large structure was replaced, what it and its making left behind.
void ReturnFreedMemory();

}  // namespace platform::os
