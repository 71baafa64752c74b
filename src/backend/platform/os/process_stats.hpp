#pragma once
// The process's own resource use, as monitoring dashboards expect it
// (Prometheus's process_* metrics): CPU time, memory, file descriptors and
// the start time.

#include <cstdint>

namespace platform::os {

struct ProcessStats {
    double cpuSeconds = 0;        // user and system time
    int64_t residentBytes = 0;    // resident set size
    int64_t virtualBytes = 0;     // size of the address space
    int64_t openFds = 0;          // open file descriptors
    int64_t maxFds = 0;           // soft limit on them
    double startTimeSeconds = 0;  // since the Unix epoch
};

// Reads them from getrusage, getrlimit and /proc/self; a figure that cannot
// be read stays 0.
ProcessStats ReadProcessStats();

}  // namespace platform::os
