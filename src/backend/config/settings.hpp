#pragma once
// The server's settings beyond the database account: all optional
// environment variables whose defaults are the behaviour without them.
// Each reader fails with one line naming the variable.
//
//   LISTEN_ADDR        ":8080"       host:port to listen on (":port" = every interface)
//   WORKER_THREADS     8             threads that run the /api chains
//   DB_MAX_OPEN        100           open connections at most (0: no limit)
//   DB_MAX_IDLE        10            idle connections kept at most
//   DB_CONN_LIFETIME   1h            longest life of a connection (0: no limit)
//   DB_START_ATTEMPTS  30            database attempts at start
//   DB_START_PAUSE     2s            pause after each failed attempt
//   TRUSTED_PROXIES    127.0.0.0/8,::1  peers whose X-Forwarded-For/X-Real-IP count ("none": no peer)
//   METRICS            on            "off" removes GET /metrics and its counting
//   METRICS_ALLOW      127.0.0.0/8,::1  networks that get /metrics and /readyz's details ("none": no one)
//   METRICS_LISTEN     (unset)       host:port of a listener of its own for /metrics, which the
//                                    main port then no longer serves
//   REQUIRE_CHECKLIST_AT_TAKE  off   "on" refuses a take that carries no safety check

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "config/db.hpp"
#include "platform/http/proxies.hpp"
#include "platform/result.hpp"

namespace config {

struct ServerSettings {
    std::string listenAddr = ":8080";
    unsigned short port = 8080;  // the port of listenAddr, for the banner
    size_t workerThreads = 8;
    PoolOptions pool;
    platform::http::TrustedProxies trustedProxies;
    bool metrics = true;
    // Judged on the client address the trusted proxies vouch for.
    platform::http::TrustedProxies metricsAllow;
    std::string metricsListenAddr;  // empty: /metrics on the main listener
    bool requireChecklistAtTake = false;
};

platform::Result<ServerSettings> ReadServerSettings();

// How long a stop waits for the open requests: SHUTDOWN_TIMEOUT, whole
// seconds from 0 to 3600 (10 when unset or empty); nullopt when invalid.
std::optional<std::chrono::seconds> ReadShutdownTimeout();

// Limits that keep one client from holding the server: time-outs, queue
// sizes, the login throttle and the checklist caps. Each comes from an
// environment variable; an empty or unset variable keeps the default.
struct Hardening {
    // A request's headers must arrive within this time of its first byte.
    std::chrono::seconds headerTimeout{30};
    // A body that receives nothing for this long is dropped.
    std::chrono::seconds bodyTimeout{60};
    // A client that takes no byte of what the server writes for this long
    // is closed.
    std::chrono::seconds writeTimeout{60};
    // Database connect, read and write time-outs.
    std::chrono::seconds dbConnectTimeout{10};
    std::chrono::seconds dbReadTimeout{30};
    std::chrono::seconds dbWriteTimeout{30};
    // API requests waiting for a worker; more are answered 503.
    size_t workerQueue = 1024;
    // Password hashing threads (0: one per core); a hash waits for one at
    // most hashMaxWait, and at most hashQueue hashes wait (0: as many as the
    // threads finish within hashMaxWait).
    size_t hashThreads = 0;
    std::chrono::milliseconds hashMaxWait{2000};
    size_t hashQueue = 0;
    // Failed logins within one window before further attempts are refused:
    // per client address, per name from one address, and per name from all
    // addresses together; 0 turns that limit off.
    size_t loginPerAddress = 300;
    size_t loginFailuresPerName = 30;
    size_t loginFailuresPerNameTotal = 300;
    std::chrono::seconds loginWindow{60};
    size_t checklistMaxItems = 200;
    size_t checklistItemMaxBytes = 1000;
};

// The settings in force: the defaults until ReadHardening's result is
// installed with SetHardening at start.
const Hardening& Limits();
void SetHardening(const Hardening& settings);

// Reads HEADER_TIMEOUT, BODY_TIMEOUT, WRITE_TIMEOUT, DB_CONNECT_TIMEOUT, DB_READ_TIMEOUT,
// DB_WRITE_TIMEOUT, WORKER_QUEUE, HASH_THREADS, HASH_MAX_WAIT, HASH_QUEUE,
// LOGIN_THROTTLE_PER_ADDRESS, LOGIN_THROTTLE_PER_NAME,
// LOGIN_THROTTLE_PER_NAME_TOTAL, LOGIN_THROTTLE_WINDOW,
// CHECKLIST_MAX_ITEMS and CHECKLIST_ITEM_MAX_BYTES. Fails with one line
// naming the first variable that is no whole number in its range.
platform::Result<Hardening> ReadHardening();

}  // namespace config
