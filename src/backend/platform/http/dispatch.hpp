#pragma once
// What the server asks of the engine for each request it has parsed: the
// chain that answers it, and running that chain. The server knows nothing
// else of the engine, and the engine nothing of the server.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/http/context.hpp"

namespace platform::http {

// What the server lets a client hold before a handler runs.
struct ServerLimits {
    // From a request's first byte to the end of its headers.
    std::chrono::milliseconds headerTimeout{std::chrono::seconds(30)};
    // The longest pause while a body arrives.
    std::chrono::milliseconds bodyTimeout{std::chrono::seconds(60)};
    // The longest time a client may take no byte of what the server writes
    // to it (an answer, "100 Continue").
    std::chrono::milliseconds writeTimeout{std::chrono::seconds(60)};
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

// A request the server answers itself, without routing it: its status and
// a short text saying why.
struct Refusal {
    int status = 400;
    std::string_view message;
};

// The refusals of the server.
namespace refusals {
inline constexpr Refusal kMalformed{400, "Invalid request"};
inline constexpr Refusal kBadTarget{400, "Invalid request target"};
inline constexpr Refusal kBadHost{400, "Invalid Host header"};
inline constexpr Refusal kBadFraming{400, "Invalid request framing"};
inline constexpr Refusal kBodyTooLarge{413, "Request body too large"};
inline constexpr Refusal kHeadersTooLarge{431, "Request headers too large"};
inline constexpr Refusal kUnsupportedCoding{501, "Transfer-Encoding not supported"};
inline constexpr Refusal kBusy{503, "Server is busy, please try again later"};
}  // namespace refusals

// A route whose requests may carry a larger body than the server's limit,
// and the refusal of one larger still (sent before the body is read when its
// length is declared).
struct BodyAllowance {
    std::uint64_t limit = 0;
    Refusal tooLarge;
};

class Dispatcher {
  public:
    virtual ~Dispatcher() = default;
    // The allowance of the route that method and raw target (path and
    // query, as sent) reach; null for the server's own limit.
    virtual const BodyAllowance* LargerBody(std::string_view /*method*/, std::string_view /*target*/) const {
        return nullptr;
    }
    // Matches c's request, storing path parameters in c; see Engine::Route.
    virtual Dispatch Route(Context& c) const = 0;
    // Runs d's chain on c; see Engine::RunChain.
    virtual void RunChain(Context& c, const Dispatch& d) const = 0;
    // Builds in c the answer that refuses its request (parsed as far as it
    // could be), as an answer of the matched route pattern when there is
    // one; see Engine::Refuse.
    virtual void Refuse(Context& c, const Refusal& refusal, std::string_view pattern) const = 0;
};

}  // namespace platform::http
