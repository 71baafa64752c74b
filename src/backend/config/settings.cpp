/*
 * Turns environment variables into the server's typed settings. Small readers wrap config::env:
 * each keeps its target's current value, which is the default, when the variable is unset, writes
 * the parsed value otherwise, and returns a Status. Each group reader fills one struct through
 * them, and ReadServerSettings calls the group readers in turn. The first failing group ends the
 * read with that one error line.
 */
#include "config/settings.hpp"

#include <arpa/inet.h>

#include <charconv>
#include <string>
#include <string_view>
#include <tuple>

#include "config/env.hpp"

namespace config {
namespace {

using namespace std::chrono_literals;

// Each reader below leaves its value as it is when the variable is unset
// and fails with the reader's one line otherwise.

platform::Status ReadCount(const char* name, size_t min, size_t& value) {
    // Counts are capped at one million; the current size_t value is passed as the fallback.
    constexpr int64_t kMany = 1'000'000;
    auto read = env::Int(name, static_cast<int64_t>(value), static_cast<int64_t>(min), kMany);
    if (!read) return platform::Fail(std::move(read.error()));
    value = static_cast<size_t>(*read);
    return {};
}

// The cast back to int keeps the value, as Int has confined it to [min, max] of int.
platform::Status ReadInt(const char* name, int min, int max, int& value) {
    auto read = env::Int(name, value, min, max);
    if (!read) return platform::Fail(std::move(read.error()));
    value = static_cast<int>(*read);
    return {};
}

// Whole seconds only: "1500ms" is refused even within range.
platform::Status ReadSeconds(const char* name, std::chrono::seconds min, std::chrono::seconds max,
                             std::chrono::seconds& value) {
    auto read = env::Seconds(name, value, min, max);
    if (!read) return platform::Fail(std::move(read.error()));
    value = *read;
    return {};
}

// Never fails; it returns a Status only to fit FirstFailure's list.
platform::Status ReadText(const char* name, std::string& value) {
    if (auto text = env::Text(name)) value = std::move(*text);
    return {};
}

// ":8080", "127.0.0.1:8080", "[::1]:8080": an IP literal (or nothing) and a
// port; the port, or a line naming the variable.
platform::Result<unsigned short> ParseListenAddr(const char* name, const std::string& text) {
    // rfind takes the last colon, so in "[::1]:8080" the host is "[::1]", stripped to "::1", and
    // the port is "8080".
    auto colon = text.rfind(':');
    if (colon == std::string::npos) return platform::Fail(env::Invalid(name, text, "want host:port or :port"));
    std::string host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    unsigned char buffer[16];
    // Only literals pass: an empty host (":8080") is accepted, but "localhost:80" is refused
    // because names are not resolved. The buffer is large enough for an IPv6 address.
    if (!host.empty() && inet_pton(AF_INET, host.c_str(), buffer) != 1 &&
        inet_pton(AF_INET6, host.c_str(), buffer) != 1)
        return platform::Fail(env::Invalid(name, text, "the host must be an IP address"));
    std::string_view port = std::string_view(text).substr(colon + 1);
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (ec != std::errc() || end != port.data() + port.size() || port.empty() || value > 65535)
        return platform::Fail(env::Invalid(name, text, "the port must be a number from 0 to 65535"));
    return static_cast<unsigned short>(value);
}

// A list of networks in the form of TRUSTED_PROXIES.
platform::Status ReadNetworks(const char* name, platform::http::TrustedProxies& out) {
    auto list = env::Text(name);
    if (!list) return {};
    auto parsed = platform::http::TrustedProxies::Parse(*list);
    if (!parsed) return platform::Fail(env::Invalid(name, *list, parsed.error().Text()));
    out = std::move(*parsed);
    return {};
}

// Only the exact lower-case words are accepted; "ON" or "true" is an error.
platform::Status ReadOnOff(const char* name, bool& value) {
    auto text = env::Text(name);
    if (!text) return {};
    if (*text != "on" && *text != "off") return platform::Fail(env::Invalid(name, *text, "want on or off"));
    value = *text == "on";
    return {};
}

// The first failure of the reads, in their order.
platform::Status FirstFailure(std::initializer_list<platform::Status> reads) {
    for (const auto& read : reads)
        if (!read) return read;
    return {};
}

}  // namespace

// HASH_MAX_WAIT is kept in milliseconds, so it is read through Duration rather than ReadSeconds.
// Values such as "500ms" are allowed, from 10ms to 1min.
platform::Result<Limits> ReadLimits() {
    Limits l;
    constexpr auto kDay = std::chrono::hours(24);
    auto hashWait = env::Duration("HASH_MAX_WAIT", l.hashMaxWait, 10ms, 1min);
    if (!hashWait) return platform::Fail(std::move(hashWait.error()));
    l.hashMaxWait = *hashWait;
    if (auto st = FirstFailure({ReadSeconds("HEADER_TIMEOUT", 1s, kDay, l.headerTimeout),
                                ReadSeconds("BODY_TIMEOUT", 1s, kDay, l.bodyTimeout),
                                ReadSeconds("WRITE_TIMEOUT", 1s, kDay, l.writeTimeout),
                                ReadSeconds("LOGIN_THROTTLE_WINDOW", 1s, kDay, l.loginWindow),
                                ReadCount("WORKER_QUEUE", 1, l.workerQueue),
                                ReadCount("HASH_THREADS", 1, l.hashThreads), ReadCount("HASH_QUEUE", 1, l.hashQueue),
                                ReadCount("LOGIN_THROTTLE_PER_ADDRESS", 0, l.loginPerAddress),
                                ReadCount("LOGIN_THROTTLE_PER_NAME", 0, l.loginFailuresPerName),
                                ReadCount("LOGIN_THROTTLE_PER_NAME_TOTAL", 0, l.loginFailuresPerNameTotal),
                                ReadCount("CHECKLIST_MAX_ITEMS", 1, l.checklistMaxItems),
                                ReadCount("CHECKLIST_ITEM_MAX_BYTES", 1, l.checklistItemMaxBytes),
                                ReadCount("FULL_LIST_MAX_CONCURRENT", 0, l.fullListMaxConcurrent)});
        !st)
        return platform::Fail(std::move(st.error()));
    return l;
}

platform::Result<DatabaseAccount> ReadDatabaseAccount() {
    DatabaseAccount a;
    // Every account variable is free text; an empty one keeps its default.
    if (auto st = FirstFailure({ReadText("DB_USER", a.user), ReadText("DB_PASSWORD", a.password),
                                ReadText("DB_HOST", a.host), ReadText("DB_PORT", a.port), ReadText("DB_NAME", a.name)});
        !st)
        return platform::Fail(std::move(st.error()));
    return a;
}

platform::Result<PoolOptions> ReadPoolOptions() {
    PoolOptions p;
    constexpr auto kDay = std::chrono::hours(24);
    if (auto st =
            FirstFailure({ReadInt("DB_MAX_OPEN", 0, 100000, p.maxOpen), ReadInt("DB_MAX_IDLE", 0, 100000, p.maxIdle),
                          ReadSeconds("DB_CONN_LIFETIME", 0s, kDay * 365, p.connLifetime),
                          ReadInt("DB_START_ATTEMPTS", 1, 1000000, p.startAttempts),
                          ReadSeconds("DB_START_PAUSE", 0s, 1h, p.startPause),
                          ReadSeconds("DB_CONNECT_TIMEOUT", 1s, kDay, p.connectTimeout),
                          ReadSeconds("DB_READ_TIMEOUT", 1s, kDay, p.readTimeout),
                          ReadSeconds("DB_WRITE_TIMEOUT", 1s, kDay, p.writeTimeout)});
        !st)
        return platform::Fail(std::move(st.error()));
    return p;
}

platform::Result<LiveEvents> ReadLiveEvents() {
    LiveEvents e;
    // All bounds are milliseconds so every tuple has the same type. EVENTS_LATE_GRACE may be 0,
    // whereas the poll interval needs at least 10ms and the heartbeat at least 100ms.
    for (auto [name, value, min, max] : {std::tuple{"EVENTS_POLL_INTERVAL", &e.pollInterval, 10ms, 60000ms},
                                         std::tuple{"EVENTS_HEARTBEAT", &e.heartbeat, 100ms, 3600000ms},
                                         std::tuple{"EVENTS_LATE_GRACE", &e.lateGrace, 0ms, 3600000ms}}) {
        auto read = env::Duration(name, *value, min, max);
        if (!read) return platform::Fail(std::move(read.error()));
        *value = *read;
    }
    if (auto st = FirstFailure(
            {ReadCount("EVENTS_MAX_STREAMS", 0, e.maxStreams), ReadCount("EVENTS_MAX_PER_MEMBER", 0, e.maxPerMember)});
        !st)
        return platform::Fail(std::move(st.error()));
    return e;
}

platform::Result<ServerSettings> ReadServerSettings() {
    ServerSettings s;
    // The address is stored as written, and only its parsed port is kept apart, so "[::1]:9000"
    // gives port 9000.
    if (auto addr = env::Text("LISTEN_ADDR")) {
        auto port = ParseListenAddr("LISTEN_ADDR", *addr);
        if (!port) return platform::Fail(port.error());
        s.listenAddr = *addr;
        s.port = *port;
    }
    // The current default is passed as the fallback, and set values must lie from 1 to 1024.
    auto workers = env::Int("WORKER_THREADS", static_cast<int64_t>(s.workerThreads), 1, 1024);
    if (!workers) return platform::Fail(workers.error());
    s.workerThreads = static_cast<size_t>(*workers);
    // The groups are read in this order and the first failing group ends the read, so a bad
    // DB_PORT is reported before a bad WORKER_QUEUE.
    auto database = ReadDatabaseAccount();
    if (!database) return platform::Fail(std::move(database.error()));
    s.database = std::move(*database);
    auto pool = ReadPoolOptions();
    if (!pool) return platform::Fail(std::move(pool.error()));
    s.pool = *pool;
    auto limits = ReadLimits();
    if (!limits) return platform::Fail(std::move(limits.error()));
    s.limits = *limits;
    auto events = ReadLiveEvents();
    if (!events) return platform::Fail(std::move(events.error()));
    s.events = *events;
    if (auto st = FirstFailure({ReadNetworks("TRUSTED_PROXIES", s.trustedProxies),
                                ReadNetworks("METRICS_ALLOW", s.metricsAllow), ReadOnOff("METRICS", s.metrics),
                                ReadSeconds("SHUTDOWN_TIMEOUT", 0s, 1h, s.shutdownTimeout),
                                ReadSeconds("SCHEDULER_INTERVAL", 0s, 24h, s.schedulerInterval),
                                ReadOnOff("REQUIRE_CHECKLIST_AT_TAKE", s.requireChecklistAtTake)});
        !st)
        return platform::Fail(std::move(st.error()));
    // Only checked: the parsed port is dropped and the text is kept as given.
    if (auto addr = env::Text("METRICS_LISTEN")) {
        if (auto port = ParseListenAddr("METRICS_LISTEN", *addr); !port) return platform::Fail(port.error());
        s.metricsListenAddr = *addr;
    }
    return s;
}

}  // namespace config
