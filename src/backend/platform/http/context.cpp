/*
 * Implements the per-request Context: header lookups that ignore letter case, a small key-value
 * store searched in order, the handler chain's cursor, and the setters that build the answer. Next
 * advances index_ and runs handlers until the chain ends or Abort pushes index_ out of range.
 * Recycle returns every field to its fresh state between requests on one connection. The answer
 * setters keep body, sharedBody and sharedGzip consistent, so Response::Body reads from one
 * source.
 */
#include "platform/http/context.hpp"

#include <strings.h>

#include <algorithm>

namespace platform::http {
namespace {

// The length test comes first, so strncasecmp compares exactly a.size() bytes and never runs past
// either view; "Host" matches "host" but not "Hosts".
bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Empties text, letting go of its buffer when it grew beyond kept (a swap:
// assigning an empty string would keep the buffer).
void ClearText(std::string& text, size_t kept) {
    if (text.capacity() > kept)
        std::string().swap(text);
    else
        text.clear();
}

}  // namespace

// The first match in arrival order wins, so later values of a repeated header are not seen; the
// view points into request_.headers and lasts until they change.
std::string_view Context::GetHeader(std::string_view name) const {
    for (const auto& h : request_.headers)
        if (SameName(h.name, name)) return h.value;
    return {};
}

bool Context::HasRequestHeader(std::string_view name) const {
    return std::any_of(request_.headers.begin(), request_.headers.end(),
                       [&](const Header& h) { return SameName(h.name, name); });
}

std::string_view Context::Param(std::string_view key) const {
    for (const auto& p : params_)
        if (p.key == key) return p.value;
    return {};
}

std::string Context::ClientIP() const {
    // Forwarding headers are trusted only from the configured proxies; from
    // any other peer they could forge the logged address.
    if (request_.peerIsTrustedProxy) {
        std::string_view forwarded = GetHeader("X-Forwarded-For");
        if (!forwarded.empty()) {
            auto comma = forwarded.find(',');
            // Only the left-most entry is taken: "client, proxy1" gives "client".
            std::string_view first = forwarded.substr(0, comma);
            while (!first.empty() && first.front() == ' ') first.remove_prefix(1);
            while (!first.empty() && first.back() == ' ') first.remove_suffix(1);
            // An entry that is empty after trimming, as in " , proxy1", falls through to X-Real-IP
            // and then to the peer address.
            if (!first.empty()) return std::string(first);
        }
        std::string_view real = GetHeader("X-Real-IP");
        if (!real.empty()) return std::string(real);
    }
    return request_.remoteAddr;
}

// An existing key keeps its position and gets the new value; a new key is appended. Lookups are
// linear, in insertion order.
void Context::Set(std::string key, std::any value) {
    for (auto& [k, v] : store_) {
        if (k == key) {
            v = std::move(value);
            return;
        }
    }
    store_.emplace_back(std::move(key), std::move(value));
}

const std::any* Context::Get(std::string_view key) const {
    for (const auto& [k, v] : store_)
        if (k == key) return &v;
    return nullptr;
}

// Reset leaves index_ at -1, so the first call runs handler 0. When a handler calls Next itself,
// the inner loop runs the rest; with 3 handlers it leaves index_ at 3, the outer loop raises it to
// 4 and stops, so nothing runs twice. After Abort, index_ stays at or above kAbortIndex and the
// loop ends.
void Context::Next() {
    ++index_;
    while (chain_ != nullptr && index_ >= 0 && static_cast<size_t>(index_) < chain_->size()) {
        (*chain_)[static_cast<size_t>(index_)](*this);
        ++index_;
    }
}

void Context::RunAfterWrite() {
    for (auto it = afterWrite_.rbegin(); it != afterWrite_.rend(); ++it) (*it)(*this);
    // Clearing makes a second call run nothing.
    afterWrite_.clear();
}

void Request::Clear(size_t keptBodyCapacity) {
    method.clear();
    target.clear();
    path.clear();
    rawQuery.clear();
    version = 11;
    headers.clear();
    ClearText(body, keptBodyCapacity);
    remoteAddr.clear();
    peerIsTrustedProxy = false;
}

void Response::Clear(size_t keptBodyCapacity) {
    status = 200;
    headers.clear();
    ClearText(body, keptBodyCapacity);
    // Only this answer's hold on the shared body is dropped; other answers holding it keep its
    // bytes and gzip form.
    sharedBody.reset();
    sharedGzip = false;
    stream.reset();
    written = false;
    suppressBody = false;
    encoded = false;
    close = false;
}

void Context::Recycle() {
    // Bodies near the size limit are not kept around on idle connections.
    constexpr size_t kKeptBodyCapacity = 64 * 1024;
    request_.Clear(kKeptBodyCapacity);
    response_.Clear(kKeptBodyCapacity);
    // Both views point into storage the context does not own; they are only reset.
    routePattern_ = {};
    refusalMessage_ = {};
    refused_ = false;
    params_.clear();
    store_.clear();
    errors_.clear();
    afterWrite_.clear();
    writeError_.clear();
    // With no chain, Next runs nothing until Reset installs one.
    chain_ = nullptr;
    index_ = -1;
}

void Context::SetHeader(std::string_view name, std::string value) {
    auto& hs = response_.headers;
    // Every header of that name is removed whatever its case, and the new one is appended at the
    // end, spelled as name is given.
    hs.erase(std::remove_if(hs.begin(), hs.end(), [&](const Header& h) { return SameName(h.name, name); }), hs.end());
    hs.push_back({std::string(name), std::move(value)});
}

void Context::AddHeader(std::string_view name, std::string value) {
    response_.headers.push_back({std::string(name), std::move(value)});
}

std::string_view Context::ResponseHeader(std::string_view name) const {
    for (const auto& h : response_.headers)
        if (SameName(h.name, name)) return h.value;
    return {};
}

bool Context::HasResponseHeader(std::string_view name) const {
    return std::any_of(response_.headers.begin(), response_.headers.end(),
                       [&](const Header& h) { return SameName(h.name, name); });
}

void Context::Data(int status, std::string_view contentType, std::string body) {
    response_.status = status;
    // A Content-Type a handler set earlier wins over contentType; an empty contentType adds none.
    if (!contentType.empty() && !HasResponseHeader("Content-Type")) SetHeader("Content-Type", std::string(contentType));
    response_.body = std::move(body);
    response_.sharedBody.reset();
    response_.sharedGzip = false;
    response_.written = true;
}

void Context::SharedData(int status, std::string_view contentType, std::shared_ptr<const SharedBody> body) {
    Data(status, contentType, std::string());
    // Data resets sharedBody, so the shared body must be stored after it; in the other order the
    // answer would go out empty.
    response_.sharedBody = std::move(body);
}

void Context::StatusOnly(int status) {
    response_.status = status;
    response_.body.clear();
    response_.sharedBody.reset();
    response_.sharedGzip = false;
    response_.written = true;
}

void Context::Stream(int status, std::string_view contentType, std::shared_ptr<StreamBody> body) {
    StatusOnly(status);
    // Unlike Data, this replaces any Content-Type set earlier.
    SetHeader("Content-Type", std::string(contentType));
    response_.stream = std::move(body);
    response_.close = true;
    // The body is produced as it goes: nothing may transform it whole.
    response_.encoded = true;
}

}  // namespace platform::http
