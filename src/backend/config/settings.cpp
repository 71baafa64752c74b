#include "config/settings.hpp"

#include <arpa/inet.h>

#include <charconv>
#include <string_view>

#include "config/env.hpp"

namespace config {
namespace {

using namespace std::chrono_literals;

// ":8080", "127.0.0.1:8080", "[::1]:8080": an IP literal (or nothing) and a port.
platform::Status ParseListenAddr(const std::string& text, ServerSettings& out) {
    auto colon = text.rfind(':');
    if (colon == std::string::npos) return platform::Fail(env::Invalid("LISTEN_ADDR", text, "want host:port or :port"));
    std::string host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    unsigned char buffer[16];
    if (!host.empty() && inet_pton(AF_INET, host.c_str(), buffer) != 1 &&
        inet_pton(AF_INET6, host.c_str(), buffer) != 1)
        return platform::Fail(env::Invalid("LISTEN_ADDR", text, "the host must be an IP address"));
    std::string_view port = std::string_view(text).substr(colon + 1);
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (ec != std::errc() || end != port.data() + port.size() || port.empty() || value > 65535)
        return platform::Fail(env::Invalid("LISTEN_ADDR", text, "the port must be a number from 0 to 65535"));
    out.listenAddr = text;
    out.port = static_cast<unsigned short>(value);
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
        if (auto st = ParseListenAddr(*addr, s); !st) return platform::Fail(st.error());
    }
    auto workers = env::Int("WORKER_THREADS", static_cast<int64_t>(s.workerThreads), 1, 1024);
    if (!workers) return platform::Fail(workers.error());
    s.workerThreads = static_cast<size_t>(*workers);
    if (auto st = ReadPool(s.pool); !st) return platform::Fail(st.error());
    if (auto list = env::Text("TRUSTED_PROXIES")) {
        auto proxies = platform::http::TrustedProxies::Parse(*list);
        if (!proxies) return platform::Fail(env::Invalid("TRUSTED_PROXIES", *list, proxies.error().Text()));
        s.trustedProxies = std::move(*proxies);
    }
    if (auto metrics = env::Text("METRICS")) {
        if (*metrics != "on" && *metrics != "off")
            return platform::Fail(env::Invalid("METRICS", *metrics, "want on or off"));
        s.metrics = *metrics == "on";
    }
    return s;
}

}  // namespace config
