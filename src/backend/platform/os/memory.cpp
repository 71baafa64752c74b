#include "platform/os/memory.hpp"

#include <malloc.h>

#include <cstdlib>
#include <thread>

namespace platform::os {

void ShareHeapArenas() {
    if (std::getenv("MALLOC_ARENA_MAX") != nullptr || std::getenv("GLIBC_TUNABLES") != nullptr) return;
    unsigned cores = std::thread::hardware_concurrency();
    mallopt(M_ARENA_MAX, static_cast<int>(cores == 0 ? 1 : cores));
}

}  // namespace platform::os
