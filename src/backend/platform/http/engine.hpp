#pragma once
// The HTTP engine: route tables per method, route groups, global middleware,
// the fall-through chain, and the server that runs them (Boost.Beast/Asio).
//
// Execution: a route registered on a group marked with RunOnWorkers() (and
// its sub-groups) runs its whole chain on the bounded worker pool, where
// blocking (database calls, bcrypt) is allowed. Every other chain (pages,
// static files, redirects, the fall-through chain) runs on the I/O thread.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "platform/http/context.hpp"
#include "platform/http/proxies.hpp"

namespace platform::http {

class Engine;
struct RouterState;

class RouterGroup {
  public:
    // A sub-group: prefix appended, chain copied from this group plus handlers.
    RouterGroup Group(std::string_view relativePath, HandlersChain handlers = {}) const;
    // Appends middleware to this group's chain (routes registered later get it).
    void Use(Handler handler);
    // Marks this group (and groups made from it later) to run on the worker pool.
    void RunOnWorkers() { onWorkers_ = true; }

    void Handle(std::string_view method, std::string_view relativePath, HandlersChain handlers);
    void GET(std::string_view path, HandlersChain handlers) { Handle("GET", path, std::move(handlers)); }
    void HEAD(std::string_view path, HandlersChain handlers) { Handle("HEAD", path, std::move(handlers)); }
    void POST(std::string_view path, HandlersChain handlers) { Handle("POST", path, std::move(handlers)); }
    void PUT(std::string_view path, HandlersChain handlers) { Handle("PUT", path, std::move(handlers)); }
    void PATCH(std::string_view path, HandlersChain handlers) { Handle("PATCH", path, std::move(handlers)); }
    void DELETE(std::string_view path, HandlersChain handlers) { Handle("DELETE", path, std::move(handlers)); }

    const std::string& BasePath() const { return basePath_; }
    const HandlersChain& Chain() const { return chain_; }

  protected:
    RouterGroup(std::shared_ptr<RouterState> state, std::string basePath, HandlersChain chain, bool onWorkers)
        : state_(std::move(state)), basePath_(std::move(basePath)), chain_(std::move(chain)), onWorkers_(onWorkers) {}

    std::shared_ptr<RouterState> state_;
    std::string basePath_;
    HandlersChain chain_;
    bool onWorkers_ = false;
};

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

class Engine : public RouterGroup {
  public:
    // An engine whose global chain starts with the request logger and the
    // panic recovery.
    static std::unique_ptr<Engine> Default();
    // An engine with an empty global chain (tests).
    static std::unique_ptr<Engine> New();
    ~Engine();

    // Appends to the global chain and rebuilds the fall-through chain.
    void Use(Handler handler);

    // Installs the fall-through handlers and rebuilds the fall-through chain
    // from the current global chain.
    void NoRoute(HandlersChain handlers);
    // Runs the bare fall-through handlers (without the global chain) on c.
    void HandleNoRouteBare(Context& c) const;

    // Matches c's request (decoded path filled in), storing path parameters
    // in c. Unmatched requests get the trailing-slash redirect written into c
    // or the fall-through chain with status 404 preset.
    Dispatch Route(Context& c) const;
    // Runs d's chain on c. A fault that escapes the chain becomes a 500
    // unless an answer was already produced; an unanswered fall-through
    // request gets a plain "404 page not found".
    void RunChain(Context& c, const Dispatch& d) const;
    // Route and RunChain on the calling thread.
    void ServeContext(Context& c) const;

    void SetLimits(const ServerLimits& limits) { limits_ = limits; }
    const ServerLimits& Limits() const { return limits_; }

    // Listens on addr (":8080" = every interface, "127.0.0.1:8080" one) and
    // serves until the listener fails; returns that failure.
    Status Run(std::string_view addr);
    // Closes the listener of a running Run (from any thread), which then
    // returns.
    void Close();
    // Stops a running Run gracefully (see Server::Shutdown), from a thread
    // other than Run's; Run then returns success. Called before Run has
    // started serving, it makes Run return success at once.
    void Shutdown(std::chrono::milliseconds grace);

    // Settings read by Run; change them before it.
    // Peers whose forwarding headers name the client (default loopback).
    void SetTrustedProxies(TrustedProxies proxies);
    const TrustedProxies& Proxies() const;
    // Tasks waiting for a worker in the running server (0 when not running).
    size_t QueuedTasks() const;
    // Every registered route as "METHOD /full/path", in registration order.
    const std::vector<std::string>& Routes() const;

  private:
    Engine();
    void RebuildNoRouteChain();

    ServerLimits limits_;
};

}  // namespace platform::http
