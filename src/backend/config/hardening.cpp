/*
 * Reads the hardening limits from environment variables and holds the set in force. ReadHardening
 * starts from the defaults and overwrites each field whose variable is set, reading the time-outs
 * first and then the counts. It stops at the first invalid variable. Limits returns the file-level
 * copy, which SetHardening replaces as a whole.
 */
#include "config/hardening.hpp"

#include <charconv>
#include <cstdlib>
#include <string>
#include <string_view>

namespace config {
namespace {

// Holds the defaults until SetHardening copies a read result over it.
Hardening current;

// A whole number from min to max in variable name; unset or empty leaves
// value as it is.
platform::Status ReadNumber(const char* name, size_t min, size_t max, size_t& value) {
    const char* raw = std::getenv(name);
    if (raw == nullptr || *raw == '\0') return {};
    std::string_view text(raw);
    size_t number = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    // For WORKER_QUEUE set to "0" this gives: invalid WORKER_QUEUE: "0" is not a whole number from
    // 1 to 1000000.
    if (ec != std::errc() || end != text.data() + text.size() || number < min || number > max)
        return platform::Fail(std::string("invalid ") + name + ": \"" + std::string(text) +
                              "\" is not a whole number from " + std::to_string(min) + " to " + std::to_string(max));
    value = number;
    return {};
}

// The current value is the default, and set values must lie from 1 to 86400 seconds, so a time-out
// of 0 cannot be configured.
platform::Status ReadSeconds(const char* name, std::chrono::seconds& value) {
    size_t seconds = static_cast<size_t>(value.count());
    if (auto read = ReadNumber(name, 1, 86400, seconds); !read) return read;
    value = std::chrono::seconds(seconds);
    return {};
}

}  // namespace

const Hardening& Limits() { return current; }

void SetHardening(const Hardening& settings) { current = settings; }

platform::Result<Hardening> ReadHardening() {
    Hardening h;
    constexpr size_t kMany = 1'000'000;
    // Each pair points into h, so a successful read writes straight into the result.
    for (auto [name, field] : {std::pair{"HEADER_TIMEOUT", &h.headerTimeout},
                               {"BODY_TIMEOUT", &h.bodyTimeout},
                               {"DB_CONNECT_TIMEOUT", &h.dbConnectTimeout},
                               {"DB_READ_TIMEOUT", &h.dbReadTimeout},
                               {"DB_WRITE_TIMEOUT", &h.dbWriteTimeout},
                               {"LOGIN_THROTTLE_WINDOW", &h.loginWindow}})
        if (auto read = ReadSeconds(name, *field); !read) return platform::Fail(read.error());
    struct Count {
        const char* name;
        size_t min;
        size_t* field;
    };
    // HASH_THREADS and HASH_QUEUE need at least 1 here, so their 0 default can only come from
    // leaving them unset.
    for (auto [name, min, field] :
         {Count{"WORKER_QUEUE", 1, &h.workerQueue}, Count{"HASH_THREADS", 1, &h.hashThreads},
          Count{"HASH_QUEUE", 1, &h.hashQueue}, Count{"LOGIN_THROTTLE_PER_ADDRESS", 0, &h.loginPerAddress},
          Count{"LOGIN_THROTTLE_PER_NAME", 0, &h.loginFailuresPerName},
          Count{"CHECKLIST_MAX_ITEMS", 1, &h.checklistMaxItems},
          Count{"CHECKLIST_ITEM_MAX_BYTES", 1, &h.checklistItemMaxBytes}})
        if (auto read = ReadNumber(name, min, kMany, *field); !read) return platform::Fail(read.error());
    return h;
}

}  // namespace config
