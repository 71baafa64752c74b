#include "platform/os/memory.hpp"

#include <malloc.h>

#include <cstdlib>
#include <thread>

namespace platform::os {

void ShareHeapArenas() {
    if (std::getenv("MALLOC_ARENA_MAX") != nullptr || std::getenv("GLIBC_TUNABLES") != nullptr) return;
    unsigned cores = std::thread::hardware_concurrency();
    mallopt(M_ARENA_MAX, static_cast<int>(cores == 0 ? 1 : cores));
    // Large answers (an order list is hundreds of kilobytes) are built and
    // freed on every request. Left to its sliding defaults, the C library
    // maps such buffers afresh or gives the top of the heap back after each
    // one, and every request then pays page faults for memory it just freed.
    // Fixed limits keep buffers up to 4 MiB in the heap, and up to 16 MiB of
    // free memory at its top, for the next answer to reuse.
    mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 16 * 1024 * 1024);
}

}  // namespace platform::os
