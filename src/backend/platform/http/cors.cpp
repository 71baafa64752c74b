/*
 * Builds the CORS handler: Cors turns a CorsConfig into fixed header lists once, kept in a
 * CorsHeaders that the returned closure shares, so each request only checks its Origin and copies
 * headers. Methods and header names pass through NormalizeList, then are upper-cased or given
 * canonical capitals. Per request, Origin-less and same-origin requests pass untouched; admitted
 * ones get Access-Control-Allow-Origin, and a cross-origin OPTIONS is answered 204 with the
 * preflight set while others get the ordinary set and go on.
 */
#include "platform/http/cors.hpp"

#include <algorithm>
#include <cctype>
#include <memory>

namespace platform::http {
namespace {

// origins is compared byte for byte with the request's Origin; allOrigins is set when the list
// holds "*".
struct CorsHeaders {
    bool allOrigins = false;
    std::vector<std::string> origins;
    std::vector<Header> ordinary;   // without Access-Control-Allow-Origin
    std::vector<Header> preflight;  // likewise
};

std::string Join(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) {
        if (!out.empty()) out.push_back(',');
        out.append(item);
    }
    return out;
}

std::string Upper(std::string text) {
    for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return text;
}

// Origin equal to "http://" or "https://" followed by host.
bool IsSameOrigin(std::string_view origin, std::string_view host) {
    for (std::string_view scheme : {"http://", "https://"}) {
        if (origin.size() == scheme.size() + host.size() && origin.starts_with(scheme) &&
            origin.substr(scheme.size()) == host)
            return true;
    }
    return false;
}

void AddAll(Context& c, const std::vector<Header>& headers) {
    for (const auto& h : headers) c.AddHeader(h.name, h.value);
}

}  // namespace

// Trims with isspace, lower-cases, and keeps the first of any repeats in order of appearance: {"
// GET", "get", "Post "} gives {"get", "post"}.
std::vector<std::string> NormalizeList(const std::vector<std::string>& items) {
    std::vector<std::string> out;
    for (const auto& raw : items) {
        std::string_view view = raw;
        while (!view.empty() && std::isspace(static_cast<unsigned char>(view.front()))) view.remove_prefix(1);
        while (!view.empty() && std::isspace(static_cast<unsigned char>(view.back()))) view.remove_suffix(1);
        std::string item(view);
        for (char& ch : item) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (std::find(out.begin(), out.end(), item) == out.end()) out.push_back(std::move(item));
    }
    return out;
}

// The first byte and each byte after a hyphen are upper-cased, the rest lower-cased:
// "x-REQUEST-id" gives "X-Request-Id".
std::string CanonicalHeaderName(std::string_view name) {
    std::string out(name);
    bool upper = true;
    for (char& ch : out) {
        auto byte = static_cast<unsigned char>(ch);
        ch = static_cast<char>(upper ? std::toupper(byte) : std::tolower(byte));
        upper = ch == '-';
    }
    return out;
}

Handler Cors(const CorsConfig& config) {
    auto h = std::make_shared<CorsHeaders>();
    // The raw list is used, not NormalizeList, so configured origins must match the Origin header
    // exactly, with no surrounding spaces.
    h->allOrigins = std::find(config.AllowOrigins.begin(), config.AllowOrigins.end(), "*") != config.AllowOrigins.end();
    h->origins = config.AllowOrigins;

    std::vector<std::string> methods;
    for (auto& m : NormalizeList(config.AllowMethods)) methods.push_back(Upper(std::move(m)));
    std::vector<std::string> headers;
    for (const auto& name : NormalizeList(config.AllowHeaders)) headers.push_back(CanonicalHeaderName(name));
    std::vector<std::string> exposed;
    for (const auto& name : NormalizeList(config.ExposeHeaders)) exposed.push_back(CanonicalHeaderName(name));

    if (config.AllowCredentials) {
        h->ordinary.push_back({"Access-Control-Allow-Credentials", "true"});
        h->preflight.push_back({"Access-Control-Allow-Credentials", "true"});
    }
    if (!exposed.empty()) h->ordinary.push_back({"Access-Control-Expose-Headers", Join(exposed)});
    if (!methods.empty()) h->preflight.push_back({"Access-Control-Allow-Methods", Join(methods)});
    if (!headers.empty()) h->preflight.push_back({"Access-Control-Allow-Headers", Join(headers)});
    // A MaxAge of zero or less sends no Max-Age header.
    if (config.MaxAge.count() > 0)
        h->preflight.push_back({"Access-Control-Max-Age", std::to_string(config.MaxAge.count())});

    // The closure holds h by shared pointer, so every copy of the handler reads the same
    // precomputed lists.
    return [h](Context& c) {
        std::string_view origin = c.GetHeader("Origin");
        if (origin.empty() || IsSameOrigin(origin, c.GetHeader("Host"))) return;
        // A request the server refused is answered with its refusal, even
        // when it is a preflight: the refusal only becomes readable.
        const bool refused = c.IsRefused();
        if (h->allOrigins) {
            c.AddHeader("Access-Control-Allow-Origin", "*");
        } else {
            if (std::find(h->origins.begin(), h->origins.end(), origin) == h->origins.end()) {
                // A refused request from an unlisted origin keeps its refusal, without CORS
                // headers, rather than becoming a 403.
                if (refused) return;
                c.StatusOnly(403);
                c.Abort();
                return;
            }
            c.AddHeader("Access-Control-Allow-Origin", std::string(origin));
            // The answer differs per origin here, so caches must key on Origin; the "*" branch
            // sends the same value to all.
            c.AddHeader("Vary", "Origin");
        }
        // A refused preflight keeps its refusal status and gets only the ordinary set below.
        if (c.Method() == "OPTIONS" && !refused) {
            AddAll(c, h->preflight);
            c.StatusOnly(204);
            c.Abort();
            return;
        }
        AddAll(c, h->ordinary);
    };
}

}  // namespace platform::http
