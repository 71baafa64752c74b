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

#include <cstddef>
#include <string>

#include "config/db.hpp"
#include "platform/error.hpp"
#include "platform/http/proxies.hpp"

namespace config {

struct ServerSettings {
    std::string listenAddr = ":8080";
    unsigned short port = 8080;  // the port of listenAddr, for the banner
    size_t workerThreads = 8;
    PoolOptions pool;
    platform::http::TrustedProxies trustedProxies;
    bool metrics = true;
};

platform::Result<ServerSettings> ReadServerSettings();

}  // namespace config
