#pragma once
// Every setting of the server and the admin tool, read from environment
// variables by one reader (config/env.hpp) with one error wording:
// `invalid NAME "value": reason`. An empty variable counts as unset, and an
// unset one keeps the default, which is the behaviour without it.
//
//   DB_USER DB_PASSWORD DB_HOST DB_PORT DB_NAME   the database account
//   LISTEN_ADDR        ":8080"       host:port to listen on (":port" = every interface)
//   WORKER_THREADS     8             threads that run the /api chains
//   DB_MAX_OPEN        100           open connections at most (0: no limit)
//   DB_MAX_IDLE        10            idle connections kept at most
//   DB_CONN_LIFETIME   1h            longest life of a connection (0: no limit)
//   DB_START_ATTEMPTS  30            database attempts at start
//   DB_START_PAUSE     2s            pause after each failed attempt
//   DB_CONNECT_TIMEOUT, DB_READ_TIMEOUT, DB_WRITE_TIMEOUT   10s, 30s, 30s
//   TRUSTED_PROXIES    127.0.0.0/8,::1  peers whose X-Forwarded-For/X-Real-IP count ("none": no peer)
//   METRICS            on            "off" removes GET /metrics and its counting
//   METRICS_ALLOW      127.0.0.0/8,::1  networks that get /metrics and /readyz's details ("none": no one)
//   METRICS_LISTEN     (unset)       host:port of a listener of its own for /metrics, which the
//                                    main port then no longer serves
//   REQUIRE_CHECKLIST_AT_TAKE  off   "on" refuses a take that carries no safety check
//   SHUTDOWN_TIMEOUT   10s           longest wait for open requests after SIGTERM
//   SCHEDULER_INTERVAL 60s           how often preventive schedules make their due orders (0: never)
//   EVENTS_*                         the live event streams (struct LiveEvents below)
//   and the limits of struct Limits below.

#include <chrono>
#include <cstddef>
#include <string>

#include "config/db.hpp"
#include "platform/http/proxies.hpp"
#include "platform/result.hpp"

namespace config {

// Limits that keep one client from holding the server: time-outs, queue
// sizes, the login throttle and the checklist caps.
struct Limits {
    // A request's headers must arrive within this time of its first byte.
    std::chrono::seconds headerTimeout{30};
    // A body that receives nothing for this long is dropped.
    std::chrono::seconds bodyTimeout{60};
    // A client that takes no byte of what the server writes for this long
    // is closed.
    std::chrono::seconds writeTimeout{60};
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
    // Whole order lists (GET /api/workorders without page parameters) built
    // at once, each holding every listed order in memory; as many more wait,
    // and one beyond those is answered 503. 0: no bound.
    size_t fullListMaxConcurrent = 0;
};

// Reads HEADER_TIMEOUT, BODY_TIMEOUT, WRITE_TIMEOUT, WORKER_QUEUE,
// HASH_THREADS, HASH_MAX_WAIT, HASH_QUEUE, LOGIN_THROTTLE_PER_ADDRESS,
// LOGIN_THROTTLE_PER_NAME, LOGIN_THROTTLE_PER_NAME_TOTAL,
// LOGIN_THROTTLE_WINDOW, CHECKLIST_MAX_ITEMS, CHECKLIST_ITEM_MAX_BYTES and
// FULL_LIST_MAX_CONCURRENT.
platform::Result<Limits> ReadLimits();

// DB_USER, DB_PASSWORD, DB_HOST, DB_PORT and DB_NAME after defaults.
platform::Result<DatabaseAccount> ReadDatabaseAccount();

// DB_MAX_OPEN, DB_MAX_IDLE, DB_CONN_LIFETIME, DB_START_ATTEMPTS,
// DB_START_PAUSE and the three DB_*_TIMEOUT variables.
platform::Result<PoolOptions> ReadPoolOptions();

// The live event streams (GET /api/events).
struct LiveEvents {
    // EVENTS_POLL_INTERVAL: how often each instance reads new events.
    std::chrono::milliseconds pollInterval{250};
    // EVENTS_HEARTBEAT: a quiet stream gets a comment this often.
    std::chrono::milliseconds heartbeat{15000};
    // EVENTS_LATE_GRACE: how long an id missing below committed ones is
    // waited for before it counts as never coming.
    std::chrono::milliseconds lateGrace{5000};
    // EVENTS_MAX_STREAMS, EVENTS_MAX_PER_MEMBER: open streams at most on
    // this instance, in all and per member.
    size_t maxStreams = 1000;
    size_t maxPerMember = 20;
};

// EVENTS_POLL_INTERVAL, EVENTS_HEARTBEAT, EVENTS_LATE_GRACE,
// EVENTS_MAX_STREAMS and EVENTS_MAX_PER_MEMBER.
platform::Result<LiveEvents> ReadLiveEvents();

struct ServerSettings {
    std::string listenAddr = ":8080";
    unsigned short port = 8080;  // the port of listenAddr, for the banner
    size_t workerThreads = 8;
    DatabaseAccount database;
    PoolOptions pool;
    Limits limits;
    platform::http::TrustedProxies trustedProxies;
    bool metrics = true;
    // Judged on the client address the trusted proxies vouch for.
    platform::http::TrustedProxies metricsAllow;
    std::string metricsListenAddr;  // empty: /metrics on the main listener
    std::chrono::seconds shutdownTimeout{10};
    bool requireChecklistAtTake = false;
    // How often the preventive schedules' due orders are made (0: never;
    // `workorder-admin run-schedules` still makes them).
    std::chrono::seconds schedulerInterval{60};
    LiveEvents events;
};

// Every setting of the server; fails with the one line naming the first
// variable that is invalid.
platform::Result<ServerSettings> ReadServerSettings();

}  // namespace config
