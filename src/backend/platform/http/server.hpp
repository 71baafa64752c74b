#pragma once
// The network side: listener, connections, I/O threads and the worker pool.
// It parses each request, asks a Dispatcher (the engine) for its chain, runs
// it on an I/O thread or the worker pool, and writes the answer. Boost.Asio
// stays inside server.cpp.

#include <chrono>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/http/dispatch.hpp"
#include "platform/http/proxies.hpp"
#include "platform/result.hpp"

namespace platform::http {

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
    // Tasks waiting for a worker.
    size_t QueuedTasks() const;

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
