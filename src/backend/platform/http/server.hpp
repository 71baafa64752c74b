#pragma once
// The network side: listener, connections, I/O threads and the worker pool.
// It parses each request, asks a Dispatcher (the engine) for its chain, runs
// it on an I/O thread or the worker pool, and writes the answer. Boost.Asio
// stays inside server.cpp.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/http/dispatch.hpp"
#include "platform/http/proxies.hpp"
#include "platform/result.hpp"

namespace platform::http {

// What the running server holds and has done, for the metrics.
struct ServerStats {
    // Tasks waiting for a worker.
    size_t queuedTasks = 0;
    // Client connections open.
    size_t openConnections = 0;
    // Bytes of answers waiting for their clients to take them.
    size_t unsentAnswerBytes = 0;
    // Connections closed because the client sent no complete header, no
    // more of its body, or took no byte of an answer in time.
    uint64_t headerTimeouts = 0;
    uint64_t bodyTimeouts = 0;
    uint64_t writeTimeouts = 0;
};

class Server {
  public:
    // The dispatcher must outlive the server. Peers in proxies may name the
    // client in forwarding headers.
    Server(const Dispatcher& dispatcher, const ServerLimits& limits, TrustedProxies proxies);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Listens on addr (":8080" = every interface, "127.0.0.1:8080" one) and
    // serves until the listener fails; returns that failure ("listen tcp
    // <addr>: bind: ..." when it cannot listen at all).
    Status Run(std::string_view addr);
    // Closes the listener of a running Run (from any thread), which then
    // returns.
    void Close();
    // Stops a running Run gracefully, from a thread other than Run's: no new
    // connection is accepted, idle connections are closed, the others after
    // their current answer. Waits for them at most `grace`, then Run returns
    // success. Called before Run has started serving, it makes Run return
    // success at once.
    void Shutdown(std::chrono::milliseconds grace);
    // All zero while Run is not serving.
    ServerStats Stats() const;

  private:
    // The listener, loops and workers of one Run; they exist only while it
    // runs.
    struct Impl;

    const Dispatcher& dispatcher_;
    const ServerLimits limits_;
    const TrustedProxies proxies_;
    // Guards running_ and shutdownRequested_ against Run's start and end.
    mutable std::mutex runningMutex_;
    Impl* running_ = nullptr;
    bool shutdownRequested_ = false;
};

}  // namespace platform::http
