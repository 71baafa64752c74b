#pragma once
// The per-request context: the request as parsed, the path parameters, a
// key-value store, the handler chain's position, and the answer being built.
// Handlers see only standard types; the wire side lives in the engine.

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http/stream_body.hpp"

namespace platform::http {

class Context;
using Handler = std::function<void(Context&)>;
using HandlersChain = std::vector<Handler>;

struct Header {
    std::string name;
    std::string value;
    bool operator==(const Header&) const = default;
};

struct Param {
    std::string key;
    std::string value;
};

// The request as the engine parsed it. Header names keep their spelling;
// lookups ignore letter case.
struct Request {
    std::string method;
    std::string target;  // as received: path and query
    std::string path;    // decoded path, without the query
    std::string rawQuery;
    unsigned version = 11;  // 10 or 11
    std::vector<Header> headers;
    std::string body;
    std::string remoteAddr;           // peer IP, without the port
    bool peerIsTrustedProxy = false;  // forwarding headers name the client

    // Back to a fresh request, keeping allocated capacity except a body's
    // beyond keptBodyCapacity.
    void Clear(size_t keptBodyCapacity);
    bool operator==(const Request&) const = default;
};

// A body that several answers send, never changed once built. Its gzip form
// is made by the first answer that goes out compressed and kept for the rest.
struct SharedBody {
    explicit SharedBody(std::string text) : bytes(std::move(text)) {}
    const std::string bytes;
    mutable std::once_flag gzipOnce;
    mutable std::string gzip;  // empty until made, or when it could not be
};

// The answer being built. The engine writes it once, headers and body together.
struct Response {
    int status = 200;
    std::vector<Header> headers;
    std::string body;
    // A body that other answers send too; when set, it is sent in place of
    // body, in its gzip form when sharedGzip is set.
    std::shared_ptr<const SharedBody> sharedBody;
    bool sharedGzip = false;
    // A body that goes on after the handler returns: the head goes out
    // without a length, then what the stream is given, and the connection
    // closes when it ends.
    std::shared_ptr<StreamBody> stream;
    bool written = false;       // a handler has produced the answer
    bool suppressBody = false;  // HEAD: headers only, Content-Length of the body
    bool close = false;         // close the connection after this answer
    bool encoded = false;       // the handler chose the body's content coding itself

    // Back to a fresh answer, keeping allocated capacity except a body's
    // beyond keptBodyCapacity.
    void Clear(size_t keptBodyCapacity);
    // The bytes to send: the shared body when there is one.
    std::string_view Body() const {
        if (!sharedBody) return body;
        return sharedGzip ? sharedBody->gzip : sharedBody->bytes;
    }
    bool operator==(const Response&) const = default;
};

class Context {
  public:
    Context() = default;
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // ---- request ----
    const Request& Req() const { return request_; }
    Request& MutableReq() { return request_; }
    std::string_view Method() const { return request_.method; }
    std::string_view Path() const { return request_.path; }
    std::string_view RawQuery() const { return request_.rawQuery; }
    std::string_view Body() const { return request_.body; }
    // First value of the header, letter case of the name ignored; empty when absent.
    std::string_view GetHeader(std::string_view name) const;
    bool HasRequestHeader(std::string_view name) const;
    // Value of a named path segment or catch-all tail; empty when absent.
    std::string_view Param(std::string_view key) const;
    std::vector<struct Param>& Params() { return params_; }
    // The client address for the request log (see the engine for the proxy rule).
    std::string ClientIP() const;
    // The pattern of the route that matched ("/api/workorders/:id"); empty
    // for the fall-through chain.
    std::string_view RoutePattern() const { return routePattern_; }
    void SetRoutePattern(std::string_view pattern) { routePattern_ = pattern; }

    // ---- key-value store ----
    void Set(std::string key, std::any value);
    // Null when the key is absent.
    const std::any* Get(std::string_view key) const;

    // ---- chain ----
    // Runs the remaining handlers of the chain, then returns.
    void Next();
    // Stops the chain: handlers after the current one do not run.
    void Abort() { index_ = kAbortIndex; }
    bool IsAborted() const { return index_ >= kAbortIndex; }
    void Reset(HandlersChain const* chain) {
        chain_ = chain;
        index_ = -1;
    }

    // ---- errors attached to the request (shown in the request log) ----
    void AttachError(std::string text) { errors_.push_back(std::move(text)); }
    const std::vector<std::string>& Errors() const { return errors_; }

    // ---- requests the server refuses before routing ----
    // Marks the request as refused (Engine::Refuse); message says why and
    // must outlive the request (the server's fixed texts).
    void MarkRefused(std::string_view message) {
        refused_ = true;
        refusalMessage_ = message;
    }
    bool IsRefused() const { return refused_; }
    std::string_view RefusalMessage() const { return refusalMessage_; }

    // ---- after the answer is on the wire ----
    // Registers fn to run once the engine has written the answer (or failed
    // to); hooks run in reverse order of registration.
    void AfterWrite(Handler fn) { afterWrite_.push_back(std::move(fn)); }
    // Runs the hooks (which must not register more); the engine calls it
    // once per request.
    void RunAfterWrite();
    // Why writing the answer failed ("write tcp a->b: broken pipe"); empty
    // when it was written.
    const std::string& WriteError() const { return writeError_; }
    void SetWriteError(std::string text) { writeError_ = std::move(text); }

    // Empties the context for the next request on the same connection,
    // keeping allocated capacity.
    void Recycle();

    // ---- response ----
    Response& Resp() { return response_; }
    const Response& Resp() const { return response_; }
    void Status(int code) { response_.status = code; }
    int StatusCode() const { return response_.status; }
    // Replaces every header of that name (case ignored) with one value.
    void SetHeader(std::string_view name, std::string value);
    // Adds a header, keeping existing ones of the same name.
    void AddHeader(std::string_view name, std::string value);
    // Empty when the answer carries no such header.
    std::string_view ResponseHeader(std::string_view name) const;
    bool HasResponseHeader(std::string_view name) const;
    // Sets status and body; sets Content-Type unless one is already present.
    void Data(int status, std::string_view contentType, std::string body);
    // The same with a body shared with other answers, which nothing changes.
    void SharedData(int status, std::string_view contentType, std::shared_ptr<const SharedBody> body);
    // Status only, no body and no Content-Type.
    void StatusOnly(int status);
    // Answers with a body that `body` carries on after the handler returns
    // (see Response::stream).
    void Stream(int status, std::string_view contentType, std::shared_ptr<StreamBody> body);
    bool Written() const { return response_.written; }

  private:
    static constexpr int kAbortIndex = 1 << 30;

    Request request_;
    Response response_;
    std::vector<struct Param> params_;
    std::vector<std::pair<std::string, std::any>> store_;
    std::vector<std::string> errors_;
    std::vector<Handler> afterWrite_;
    std::string writeError_;
    std::string_view routePattern_;  // points into the engine's route table
    std::string_view refusalMessage_;
    bool refused_ = false;
    HandlersChain const* chain_ = nullptr;
    int index_ = -1;
};

}  // namespace platform::http
