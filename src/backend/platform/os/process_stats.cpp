#include "platform/os/process_stats.hpp"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace platform::os {
namespace {

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

int64_t CountOpenFds() {
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return 0;
    int64_t count = 0;
    while (const dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.') ++count;
    closedir(dir);
    return count - 1;  // the descriptor of the listing itself
}

// Boot time (/proc/stat "btime") plus the process's start in clock ticks
// after boot (field 22 of /proc/self/stat, counted after the command name,
// which may hold blanks and parentheses).
double StartTime() {
    std::ifstream stat("/proc/stat");
    std::string key;
    double boot = 0;
    while (stat >> key)
        if (key == "btime" && (stat >> boot)) break;
    std::ifstream self("/proc/self/stat");
    std::string line;
    if (boot == 0 || !std::getline(self, line)) return 0;
    auto close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    // After the name, field 3 (the state) comes first; starttime is field 22.
    for (int i = 3; i < 22 && (fields >> field); ++i) {
    }
    double ticks = 0;
    if (!(fields >> ticks)) return 0;
    return boot + ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

ProcessStats ReadProcessStats() {
    ProcessStats s;
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) == 0) s.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    std::ifstream statm("/proc/self/statm");
    int64_t pages = 0, resident = 0;
    if (statm >> pages >> resident) {
        const int64_t pageSize = sysconf(_SC_PAGESIZE);
        s.virtualBytes = pages * pageSize;
        s.residentBytes = resident * pageSize;
    }
    s.openFds = CountOpenFds();
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0) s.maxFds = static_cast<int64_t>(files.rlim_cur);
    s.startTimeSeconds = StartTime();
    return s;
}

}  // namespace platform::os
