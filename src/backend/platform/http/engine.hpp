#pragma once
// The HTTP engine: route tables per method, route groups, global middleware
// and the fall-through chain. A Server (server.hpp) runs them.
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

#include "platform/http/context.hpp"
#include "platform/http/dispatch.hpp"
#include "platform/result.hpp"

namespace platform::http {

class Engine;
struct RouterState;

class RouterGroup {
  public:
    virtual ~RouterGroup() = default;
    RouterGroup(const RouterGroup&) = default;
    RouterGroup(RouterGroup&&) = default;
    RouterGroup& operator=(const RouterGroup&) = default;
    RouterGroup& operator=(RouterGroup&&) = default;

    // A sub-group: prefix appended, chain copied from this group plus handlers.
    RouterGroup Group(std::string_view relativePath, HandlersChain handlers = {}) const;
    // Appends middleware to this group's chain (routes registered later get
    // it). On the engine it also reaches the fall-through chain.
    virtual void Use(Handler handler);
    // Marks this group (and groups made from it later) to run on the worker pool.
    void RunOnWorkers() { onWorkers_ = true; }

    void Handle(std::string_view method, std::string_view relativePath, HandlersChain handlers);
    // Lets the route's requests carry bodies up to allowance.limit instead of
    // the server's limit; larger ones get allowance.tooLarge.
    void AllowBody(std::string_view method, std::string_view relativePath, BodyAllowance allowance);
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

class Engine : public RouterGroup, public Dispatcher {
  public:
    // An engine whose global chain starts with the request logger and the
    // panic recovery.
    static std::unique_ptr<Engine> Default();
    // An engine with an empty global chain (tests).
    static std::unique_ptr<Engine> New();
    ~Engine() override;

    // Appends to the global chain and rebuilds the fall-through chain.
    void Use(Handler handler) override;

    // Installs the fall-through handlers and rebuilds the fall-through chain
    // from the current global chain.
    void NoRoute(HandlersChain handlers);
    // Installs the handler that writes the answer to a refused request: it
    // ends the global chain, with c's status preset and c.RefusalMessage()
    // saying why. Without one (or when it writes nothing) the answer is the
    // status as plain text ("413 Payload Too Large").
    void OnRefusal(Handler writer);
    // Runs the bare fall-through handlers (without the global chain) on c.
    void HandleNoRouteBare(Context& c) const;

    // Matches c's request (decoded path filled in), storing path parameters
    // in c. Unmatched requests get the trailing-slash redirect written into c
    // or the fall-through chain with status 404 preset.
    Dispatch Route(Context& c) const override;
    // The allowance registered with AllowBody for the route method and the
    // raw target's path reach; null when none.
    const BodyAllowance* LargerBody(std::string_view method, std::string_view target) const override;
    // Runs d's chain on c. A fault that escapes the chain becomes a 500
    // unless an answer was already produced; an unanswered fall-through
    // request gets a plain "404 page not found".
    void RunChain(Context& c, const Dispatch& d) const override;
    // Answers c's request with the refusal, closing the connection after
    // it: the global chain runs (request log, metrics, cross-origin
    // headers) and ends with the refusal writer; the answer counts under
    // pattern (empty: no route). Headers already set on c (Retry-After)
    // stay.
    void Refuse(Context& c, const Refusal& refusal, std::string_view pattern) const override;
    // Route and RunChain on the calling thread.
    void ServeContext(Context& c) const;

    // Every registered route as "METHOD /full/path", in registration order.
    const std::vector<std::string>& Routes() const;

  private:
    Engine();
    // The fall-through and refusal chains begin with the global chain.
    void RebuildGlobalChains();
};

}  // namespace platform::http
