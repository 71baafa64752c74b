#pragma once
// The network side of the engine: listener, connections, I/O threads and the
// worker pool. Boost.Asio stays inside server.cpp.

#include <chrono>
#include <memory>
#include <string_view>

#include "platform/error.hpp"

namespace platform::http {

class Engine;

class Server {
  public:
    explicit Server(const Engine& engine);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Opens the listening socket; fails with "listen tcp <addr>: bind: ...".
    Status Listen(std::string_view addr);
    // Serves until the listener fails or Close is called; returns why.
    Status Serve();
    // Closes the listener; safe from any thread.
    void Close();
    // Stops gracefully (from a thread other than Serve's): no new
    // connection is accepted, idle connections are closed, the others after
    // their current answer. Waits for them at most `grace`, then makes Serve
    // return success.
    void Shutdown(std::chrono::milliseconds grace);
    // Tasks waiting for a worker.
    size_t QueuedTasks() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::http
