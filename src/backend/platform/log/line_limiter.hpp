#pragma once
// Holds back log lines that repeat too fast: a client that loops on a
// failing request must not fill the log. Each key (say, a client and the
// line's message) may write `burst` lines within a window; the lines beyond
// that are only counted, and the count is told with the key's next line
// that is written, or by Sweep once the key has been quiet for a window.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform::log {

class LineLimiter {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Now = std::function<TimePoint()>;

    struct Limits {
        int burst = 3;  // lines a key writes within one window
        std::chrono::steady_clock::duration window = std::chrono::seconds(1);
        size_t maxKeys = 4096;  // keys remembered at most
    };

    // Whether a line of one key is written now, and how many of its lines
    // were held back since the last one written.
    struct Verdict {
        bool write = false;
        uint64_t suppressed = 0;
    };

    // A key whose held-back lines nobody has told of yet.
    struct Quiet {
        std::string key;
        uint64_t suppressed = 0;
    };

    explicit LineLimiter(Limits limits, Now now);

    Verdict Admit(std::string_view key);
    // Forgets the keys quiet for a whole window and answers those among them
    // that held lines back, so their counts are told; walks the keys at most
    // once a window.
    std::vector<Quiet> Sweep();

  private:
    struct Entry {
        TimePoint windowStart;
        int written = 0;
        uint64_t suppressed = 0;
        TimePoint lastSeen;
    };

    // Forgets the keys quiet for a window; their counts wait in untold_.
    void ForgetQuietLocked(TimePoint now);

    Limits limits_;
    Now now_;
    std::mutex mu_;
    std::unordered_map<std::string, Entry> entries_;
    std::vector<Quiet> untold_;
    bool sweptOnce_ = false;
    TimePoint lastSweep_;
};

}  // namespace platform::log
