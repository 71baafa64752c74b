#pragma once
// How the process's heap is shared between threads.

namespace platform::os {

// Caps the C library's heap arenas at one per core, unless MALLOC_ARENA_MAX
// or GLIBC_TUNABLES already set them. By default every thread may get an
// arena of its own, and each worker then keeps the peak of the largest
// answer it ever built to itself; shared arenas reuse that memory. It also
// keeps the memory of large freed answers in the heap for the next ones
// (see memory.cpp). Call it before any thread starts.
void ShareHeapArenas();

}  // namespace platform::os
