#pragma once
// What the server asks of the engine for each request it has parsed: the
// chain that answers it, and running that chain. The server knows nothing
// else of the engine, and the engine nothing of the server.

#include <chrono>
#include <cstddef>
#include <string_view>

#include "platform/http/context.hpp"

namespace platform::http {

// What the server lets a client hold before a handler runs.
struct ServerLimits {
    // From a request's first byte to the end of its headers.
    std::chrono::milliseconds headerTimeout{std::chrono::seconds(30)};
    // The longest pause while a body arrives.
    std::chrono::milliseconds bodyTimeout{std::chrono::seconds(60)};
    // Threads that run the worker chains, and the requests that may wait for
    // one; more are answered 503.
    size_t workerThreads = 8;
    size_t workerQueue = 1024;
};

// What the server does with one parsed request.
struct Dispatch {
    // The chain to run; null when the engine already answered (a
    // trailing-slash redirect).
    const HandlersChain* chain = nullptr;
    bool onWorkers = false;
    bool noRoute = false;      // the fall-through chain, status preset to 404
    std::string_view pattern;  // the matched route's pattern; empty otherwise
};

class Dispatcher {
  public:
    virtual ~Dispatcher() = default;
    // Matches c's request, storing path parameters in c; see Engine::Route.
    virtual Dispatch Route(Context& c) const = 0;
    // Runs d's chain on c; see Engine::RunChain.
    virtual void RunChain(Context& c, const Dispatch& d) const = 0;
};

}  // namespace platform::http
