/*
 * Builds the shared route state behind an engine and its groups, and turns each request into a
 * chain to run. Every group made from one engine holds the same RouterState. Handle and AllowBody
 * add full paths to its routers, while Use, NoRoute and OnRefusal rebuild the fall-through and
 * refusal chains so they begin with the global chain. Route picks a matched chain, writes a
 * trailing-slash redirect, or picks the 404 chain; RunChain runs it and compresses the answer.
 */
#include "platform/http/engine.hpp"

#include <cstdlib>
#include <map>

#include "platform/http/compression.hpp"
#include "platform/http/logger.hpp"
#include "platform/http/recovery.hpp"
#include "platform/http/router.hpp"
#include "platform/http/url.hpp"
#include "platform/http/wire.hpp"
#include "platform/log/log.hpp"

namespace platform::http {

// Shared by the engine and all its groups through shared_ptr, so a route registered on any group
// lands in the same tables.
struct RouterState {
    Router router;
    HandlersChain noRouteHandlers;
    HandlersChain noRouteChain;
    Handler refusalWriter;
    HandlersChain refusalChain;
    std::vector<std::string> routes;  // "METHOD /path", for --routes
    // Routes allowed larger bodies, and their allowances by pattern.
    Router largerBodies;
    std::map<std::string, BodyAllowance, std::less<>> allowances;
};

namespace {

// Copies first and moves second's handlers after it; for example, a group chain [logger, auth]
// combined with [handler] gives [logger, auth, handler].
HandlersChain Combine(const HandlersChain& first, HandlersChain second) {
    HandlersChain out;
    out.reserve(first.size() + second.size());
    out.insert(out.end(), first.begin(), first.end());
    for (auto& h : second) out.push_back(std::move(h));
    return out;
}

void WriteTrailingSlashRedirect(Context& c, const std::string& target) {
    const Request& req = c.Req();
    std::string location = SanitizeForwardedPrefix(c.GetHeader("X-Forwarded-Prefix"));
    location += EscapePath(target);
    if (!req.rawQuery.empty()) location.append("?").append(req.rawQuery);

    // Only GET gets a permanent 301. Every other method, HEAD included, gets 307, which keeps the
    // method and body on the retried request.
    bool permanent = req.method == "GET";
    int status = permanent ? 301 : 307;
    c.SetHeader("Location", location);
    if (req.method == "GET" || req.method == "HEAD") {
        // A short hypertext note for clients that do not follow redirects.
        std::string body = "<a href=\"" + EscapeHTML(location) + "\">" +
                           (permanent ? "Moved Permanently" : "Temporary Redirect") + "</a>.\n\n";
        c.Data(status, "text/html; charset=utf-8", std::move(body));
    } else {
        c.StatusOnly(status);
    }
}

}  // namespace

// ---- groups ----

RouterGroup RouterGroup::Group(std::string_view relativePath, HandlersChain handlers) const {
    // The chain is copied now, so middleware later added to this group with Use does not reach the
    // sub-group.
    return RouterGroup(state_, JoinPaths(basePath_, relativePath), Combine(chain_, std::move(handlers)), onWorkers_);
}

void RouterGroup::Use(Handler handler) { chain_.push_back(std::move(handler)); }

void RouterGroup::Handle(std::string_view method, std::string_view relativePath, HandlersChain handlers) {
    std::string path = JoinPaths(basePath_, relativePath);
    state_->routes.push_back(std::string(method) + " " + path);
    // The chain is fixed at registration: Use calls made after this route do not apply to it.
    RouteTarget target{Combine(chain_, std::move(handlers)), onWorkers_, path};
    if (auto added = state_->router.Add(method, path, std::move(target)); !added) {
        // A route table that cannot be built is a programming error; the
        // server must not start with part of it missing.
        log::Line("route registration failed: " + added.error().Text());
        std::abort();
    }
}

void RouterGroup::AllowBody(std::string_view method, std::string_view relativePath, BodyAllowance allowance) {
    std::string path = JoinPaths(basePath_, relativePath);
    // Keyed by full pattern, so a second AllowBody for the same path replaces the allowance. The
    // router entry carries no handlers and serves only to map a raw path back to that pattern.
    state_->allowances[path] = allowance;
    if (auto added = state_->largerBodies.Add(method, path, RouteTarget{{}, false, path}); !added) {
        log::Line("body allowance registration failed: " + added.error().Text());
        std::abort();
    }
}

// ---- engine ----

Engine::Engine() : RouterGroup(std::make_shared<RouterState>(), "/", {}, false) {}
Engine::~Engine() = default;

std::unique_ptr<Engine> Engine::New() { return std::unique_ptr<Engine>(new Engine()); }

std::unique_ptr<Engine> Engine::Default() {
    auto engine = New();
    engine->Use(RequestLogger());
    engine->Use(Recovery());
    return engine;
}

void Engine::Use(Handler handler) {
    RouterGroup::Use(std::move(handler));
    // Without this rebuild, the fall-through and refusal chains would miss the new middleware.
    RebuildGlobalChains();
}

void Engine::NoRoute(HandlersChain handlers) {
    state_->noRouteHandlers = std::move(handlers);
    RebuildGlobalChains();
}

void Engine::OnRefusal(Handler writer) {
    state_->refusalWriter = std::move(writer);
    RebuildGlobalChains();
}

void Engine::RebuildGlobalChains() {
    state_->noRouteChain = Combine(chain_, state_->noRouteHandlers);
    HandlersChain refusal;
    // With no writer, the refusal chain is the global chain alone, and Refuse writes the
    // plain-text status afterwards.
    if (state_->refusalWriter) refusal.push_back(state_->refusalWriter);
    state_->refusalChain = Combine(chain_, std::move(refusal));
}

void Engine::HandleNoRouteBare(Context& c) const {
    for (const auto& h : state_->noRouteHandlers) {
        // Checked before each handler, so an abort stops the remaining fall-through handlers.
        if (c.IsAborted()) return;
        h(c);
    }
}

Dispatch Engine::Route(Context& c) const {
    const Request& req = c.Req();
    if (const RouteTarget* t = state_->router.Match(req.method, req.path, c.Params()))
        return {&t->chain, t->onWorkers, false, t->pattern};
    if (auto other = state_->router.TrailingSlashAlternative(req.method, req.path)) {
        WriteTrailingSlashRedirect(c, *other);
        // The empty Dispatch has a null chain, so RunChain does nothing and the redirect already
        // written stands.
        return {};
    }
    c.Status(404);
    // 404 is preset rather than written, so a fall-through handler may still choose another
    // answer.
    return {&state_->noRouteChain, false, true};
}

const BodyAllowance* Engine::LargerBody(std::string_view method, std::string_view target) const {
    if (state_->allowances.empty()) return nullptr;
    // The raw path: a percent-encoded spelling finds no allowance and keeps
    // the server's limit, which errs on the safe side.
    std::string_view path = target.substr(0, target.find('?'));
    std::vector<Param> params;
    const RouteTarget* route = state_->largerBodies.Match(method, path, params);
    if (route == nullptr) return nullptr;
    // Matched parameters are discarded; only the route's pattern is needed to find the allowance.
    auto found = state_->allowances.find(route->pattern);
    return found == state_->allowances.end() ? nullptr : &found->second;
}

void Engine::RunChain(Context& c, const Dispatch& d) const {
    if (d.chain == nullptr) return;
    c.Reset(d.chain);
    c.SetRoutePattern(d.pattern);
    try {
        c.Next();
    } catch (...) {
        // Last line of defence for engines without the recovery middleware:
        // the connection must still get an answer.
        if (!c.Written()) {
            c.StatusOnly(500);
        }
    }
    // Applies only when no handler wrote anything and the status is still the preset 404.
    if (d.noRoute && !c.Written() && c.StatusCode() == 404) {
        c.Data(404, "text/plain; charset=utf-8", "404 page not found");
    }
    CompressAnswer(c);
}

void Engine::Refuse(Context& c, const Refusal& refusal, std::string_view pattern) const {
    c.MarkRefused(refusal.message);
    c.Status(refusal.status);
    // Set before the chain runs, so middleware sees the connection will close.
    c.Resp().close = true;
    RunChain(c, {&state_->refusalChain, false, false, pattern});
    if (!c.Written()) c.Data(refusal.status, "text/plain; charset=utf-8", StatusText(refusal.status));
}

void Engine::ServeContext(Context& c) const { RunChain(c, Route(c)); }

const std::vector<std::string>& Engine::Routes() const { return state_->routes; }

}  // namespace platform::http
