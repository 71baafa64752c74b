#pragma once
// Limits that keep one client from holding the server: time-outs, queue
// sizes, the login throttle and the checklist caps. Each comes from an
// environment variable; an empty or unset variable keeps the default.

#include <chrono>
#include <cstddef>

#include "platform/error.hpp"

namespace config {

struct Hardening {
    // A request's headers must arrive within this time of its first byte.
    std::chrono::seconds headerTimeout{30};
    // A body that receives nothing for this long is dropped.
    std::chrono::seconds bodyTimeout{60};
    // Database connect, read and write time-outs.
    std::chrono::seconds dbConnectTimeout{10};
    std::chrono::seconds dbReadTimeout{30};
    std::chrono::seconds dbWriteTimeout{30};
    // API requests waiting for a worker; more are answered 503.
    size_t workerQueue = 1024;
    // Password hashing threads (0: one per core) and the hashes waiting for one.
    size_t hashThreads = 0;
    size_t hashQueue = 0;  // 0: as many as hashing threads
    // Failed logins per client address and per name within one window
    // before further attempts are refused; 0 turns that limit off.
    size_t loginPerAddress = 300;
    size_t loginFailuresPerName = 30;
    std::chrono::seconds loginWindow{60};
    size_t checklistMaxItems = 200;
    size_t checklistItemMaxBytes = 1000;
};

// The settings in force: the defaults until ReadHardening's result is
// installed with SetHardening at start.
const Hardening& Limits();
void SetHardening(const Hardening& settings);

// Reads HEADER_TIMEOUT, BODY_TIMEOUT, DB_CONNECT_TIMEOUT, DB_READ_TIMEOUT,
// DB_WRITE_TIMEOUT, WORKER_QUEUE, HASH_THREADS, HASH_QUEUE,
// LOGIN_THROTTLE_PER_ADDRESS, LOGIN_THROTTLE_PER_NAME, LOGIN_THROTTLE_WINDOW,
// CHECKLIST_MAX_ITEMS and CHECKLIST_ITEM_MAX_BYTES. Fails with one line
// naming the first variable that is no whole number in its range.
platform::Result<Hardening> ReadHardening();

}  // namespace config
