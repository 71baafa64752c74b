#include "config/settings.hpp"

#include <arpa/inet.h>

#include <charconv>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/env.hpp"

namespace config {
namespace {

using namespace std::chrono_literals;

Hardening current;

// A whole number from min to max in variable name; unset or empty leaves
// value as it is.
platform::Status ReadNumber(const char* name, size_t min, size_t max, size_t& value) {
    const char* raw = std::getenv(name);
    if (raw == nullptr || *raw == '\0') return {};
    std::string_view text(raw);
    size_t number = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (ec != std::errc() || end != text.data() + text.size() || number < min || number > max)
        return platform::Fail(std::string("invalid ") + name + ": \"" + std::string(text) +
                              "\" is not a whole number from " + std::to_string(min) + " to " + std::to_string(max));
    value = number;
    return {};
}

platform::Status ReadSeconds(const char* name, std::chrono::seconds& value) {
    size_t seconds = static_cast<size_t>(value.count());
    if (auto read = ReadNumber(name, 1, 86400, seconds); !read) return read;
    value = std::chrono::seconds(seconds);
    return {};
}

// ":8080", "127.0.0.1:8080", "[::1]:8080": an IP literal (or nothing) and a
// port; the port, or a line naming the variable.
platform::Result<unsigned short> ParseListenAddr(const char* name, const std::string& text) {
    auto colon = text.rfind(':');
    if (colon == std::string::npos) return platform::Fail(env::Invalid(name, text, "want host:port or :port"));
    std::string host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    unsigned char buffer[16];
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

// A list of networks in the form of TRUSTED_PROXIES, or a line naming the variable.
platform::Status ReadNetworks(const char* name, platform::http::TrustedProxies& out) {
    auto list = env::Text(name);
    if (!list) return {};
    auto parsed = platform::http::TrustedProxies::Parse(*list);
    if (!parsed) return platform::Fail(env::Invalid(name, *list, parsed.error().Text()));
    out = std::move(*parsed);
    return {};
}

platform::Status ReadPool(PoolOptions& pool) {
    auto maxOpen = env::Int("DB_MAX_OPEN", pool.maxOpen, 0, 100000);
    if (!maxOpen) return platform::Fail(maxOpen.error());
    auto maxIdle = env::Int("DB_MAX_IDLE", pool.maxIdle, 0, 100000);
    if (!maxIdle) return platform::Fail(maxIdle.error());
    auto lifetime = env::Seconds("DB_CONN_LIFETIME", pool.connLifetime, 0s, std::chrono::hours(24 * 365));
    if (!lifetime) return platform::Fail(lifetime.error());
    auto attempts = env::Int("DB_START_ATTEMPTS", pool.startAttempts, 1, 1000000);
    if (!attempts) return platform::Fail(attempts.error());
    auto pause = env::Seconds("DB_START_PAUSE", pool.startPause, 0s, std::chrono::hours(1));
    if (!pause) return platform::Fail(pause.error());
    pool.maxOpen = static_cast<int>(*maxOpen);
    pool.maxIdle = static_cast<int>(*maxIdle);
    pool.connLifetime = *lifetime;
    pool.startAttempts = static_cast<int>(*attempts);
    pool.startPause = *pause;
    return {};
}

}  // namespace

platform::Result<ServerSettings> ReadServerSettings() {
    ServerSettings s;
    if (auto addr = env::Text("LISTEN_ADDR")) {
        auto port = ParseListenAddr("LISTEN_ADDR", *addr);
        if (!port) return platform::Fail(port.error());
        s.listenAddr = *addr;
        s.port = *port;
    }
    auto workers = env::Int("WORKER_THREADS", static_cast<int64_t>(s.workerThreads), 1, 1024);
    if (!workers) return platform::Fail(workers.error());
    s.workerThreads = static_cast<size_t>(*workers);
    if (auto st = ReadPool(s.pool); !st) return platform::Fail(st.error());
    if (auto st = ReadNetworks("TRUSTED_PROXIES", s.trustedProxies); !st) return platform::Fail(st.error());
    if (auto st = ReadNetworks("METRICS_ALLOW", s.metricsAllow); !st) return platform::Fail(st.error());
    if (auto addr = env::Text("METRICS_LISTEN")) {
        if (auto port = ParseListenAddr("METRICS_LISTEN", *addr); !port) return platform::Fail(port.error());
        s.metricsListenAddr = *addr;
    }
    if (auto metrics = env::Text("METRICS")) {
        if (*metrics != "on" && *metrics != "off")
            return platform::Fail(env::Invalid("METRICS", *metrics, "want on or off"));
        s.metrics = *metrics == "on";
    }
    if (auto required = env::Text("REQUIRE_CHECKLIST_AT_TAKE")) {
        if (*required != "on" && *required != "off")
            return platform::Fail(env::Invalid("REQUIRE_CHECKLIST_AT_TAKE", *required, "want on or off"));
        s.requireChecklistAtTake = *required == "on";
    }
    return s;
}

std::optional<std::chrono::seconds> ReadShutdownTimeout() {
    const char* value = std::getenv("SHUTDOWN_TIMEOUT");
    if (value == nullptr || *value == '\0') return std::chrono::seconds(10);
    std::string_view text(value);
    unsigned seconds = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (ec != std::errc() || end != text.data() + text.size() || seconds > 3600) return std::nullopt;
    return std::chrono::seconds(seconds);
}

const Hardening& Limits() { return current; }

void SetHardening(const Hardening& settings) { current = settings; }

platform::Result<Hardening> ReadHardening() {
    Hardening h;
    constexpr size_t kMany = 1'000'000;
    for (auto [name, field] : {std::pair{"HEADER_TIMEOUT", &h.headerTimeout},
                               {"BODY_TIMEOUT", &h.bodyTimeout},
                               {"WRITE_TIMEOUT", &h.writeTimeout},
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
    for (auto [name, min, field] :
         {Count{"WORKER_QUEUE", 1, &h.workerQueue}, Count{"HASH_THREADS", 1, &h.hashThreads},
          Count{"HASH_QUEUE", 1, &h.hashQueue}, Count{"LOGIN_THROTTLE_PER_ADDRESS", 0, &h.loginPerAddress},
          Count{"LOGIN_THROTTLE_PER_NAME", 0, &h.loginFailuresPerName},
          Count{"LOGIN_THROTTLE_PER_NAME_TOTAL", 0, &h.loginFailuresPerNameTotal},
          Count{"CHECKLIST_MAX_ITEMS", 1, &h.checklistMaxItems},
          Count{"CHECKLIST_ITEM_MAX_BYTES", 1, &h.checklistItemMaxBytes}})
        if (auto read = ReadNumber(name, min, kMany, *field); !read) return platform::Fail(read.error());
    auto hashWait =
        env::Duration("HASH_MAX_WAIT", h.hashMaxWait, std::chrono::milliseconds(10), std::chrono::minutes(1));
    if (!hashWait) return platform::Fail(hashWait.error());
    h.hashMaxWait = *hashWait;
    return h;
}

}  // namespace config
