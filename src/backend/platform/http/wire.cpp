/*
 * Turns request targets into a path and query, and builds response heads. ParseTarget and
 * SalvageRequestLine fill a Request's path and rawQuery. SerializeHead drops the handler's
 * Content-Length, Connection and Transfer-Encoding headers and writes its own Content-Length and
 * Connection, adding Date when the handler set none. It returns the body as a view to send after
 * the head, which SerializeResponse appends into one buffer.
 */
#include "platform/http/wire.hpp"

#include <strings.h>

#include <boost/beast/core/ostream.hpp>  // status.hpp needs <ostream> first
#include <boost/beast/http/status.hpp>
#include <charconv>
#include <ctime>
#include <ostream>

#include "platform/http/url.hpp"

namespace platform::http {
namespace {

bool SameName(std::string_view a, std::string_view b) {
    // Header names compare without regard to ASCII case, lengths checked first.
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && SameName(text.substr(0, prefix.size()), prefix);
}

void AppendNumber(std::string& out, uint64_t n) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, end);
}

void AppendStatusLine(std::string& out, int status) {
    out.append("HTTP/1.1 ");
    AppendNumber(out, static_cast<uint64_t>(status));
    out.push_back(' ');
    auto code = boost::beast::http::int_to_status(static_cast<unsigned>(status));
    // A code Beast does not recognise gets a generic phrase: "HTTP/1.1 <n> status code <n>".
    if (code == boost::beast::http::status::unknown) {
        out.append("status code ");
        AppendNumber(out, static_cast<uint64_t>(status));
    } else {
        auto reason = boost::beast::http::obsolete_reason(code);
        out.append(reason.data(), reason.size());
    }
    out.append("\r\n");
}

void AppendHeaderValue(std::string& out, std::string_view value) {
    // Replacing CR and LF with spaces keeps each value on its own header line.
    for (char ch : value) out.push_back(ch == '\r' || ch == '\n' ? ' ' : ch);
}

// 1xx, 204 and 304 answers carry no body and get no Content-Length.
bool BodyAllowed(int status) { return status >= 200 && status != 204 && status != 304; }

}  // namespace

bool ParseTarget(Request& req) {
    std::string_view target = req.target;
    for (std::string_view scheme : {"http://", "https://"}) {
        if (StartsWithNoCase(target, scheme)) {
            target.remove_prefix(scheme.size());
            auto slash = target.find_first_of("/?");
            target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
            break;
        }
    }
    std::string_view rawPath = target;
    auto question = target.find('?');
    if (question != std::string_view::npos) {
        rawPath = target.substr(0, question);
        req.rawQuery.assign(target.substr(question + 1));
    } else {
        req.rawQuery.clear();
    }
    if (rawPath.empty() && question != std::string_view::npos) rawPath = "/";
    if (rawPath.empty() || rawPath.front() != '/') return false;
    if (rawPath.find('%') == std::string_view::npos) {
        req.path.assign(rawPath);
        return true;
    }
    auto decoded = DecodePath(rawPath);
    if (!decoded) return false;
    req.path = std::move(*decoded);
    return true;
}

void SalvageRequestLine(Request& req, std::string_view raw) {
    // Only when the parser produced no method: the first line is split on spaces, so "GET /a%zz
    // HTTP/1.1" yields method GET and target "/a%zz".
    if (req.method.empty()) {
        std::string_view line = raw.substr(0, raw.find_first_of("\r\n"));
        auto space = line.find(' ');
        req.method.assign(line.substr(0, space));
        if (space != std::string_view::npos) {
            line.remove_prefix(space + 1);
            req.target.assign(line.substr(0, line.find(' ')));
        }
    }
    // When the target will not parse, path and query are still split at the first '?', undecoded:
    // "/a%zz?q" gives path "/a%zz" and query "q".
    if (ParseTarget(req)) return;
    std::string_view target = req.target;
    auto question = target.find('?');
    req.path.assign(target.substr(0, question));
    req.rawQuery.assign(question == std::string_view::npos ? std::string_view() : target.substr(question + 1));
}

std::string_view SecondText::Now() {
    std::time_t now = std::time(nullptr);
    // second_ starts at -1, so the first call formats; later calls within the same second return
    // the cached text.
    if (now != second_) {
        std::tm parts{};
        if (utc_)
            gmtime_r(&now, &parts);
        else
            localtime_r(&now, &parts);
        length_ = std::strftime(text_, sizeof text_, format_, &parts);
        second_ = now;
    }
    return {text_, length_};
}

std::string_view HttpDate() {
    // thread_local because SecondText has no lock; the returned view is overwritten when this
    // thread calls again in a later second.
    thread_local SecondText date("%a, %d %b %Y %H:%M:%S GMT", true);
    return date.Now();
}

std::string_view SerializeHead(const Context& c, bool close, std::string& out) {
    const Response& resp = c.Resp();
    const Request& req = c.Req();
    out.clear();
    AppendStatusLine(out, resp.status);

    std::string_view declaredLength;
    bool hasDate = false;
    // The handler's Content-Length is held back and rewritten below, and its Connection and
    // Transfer-Encoding are dropped, since this function writes framing and Connection itself.
    for (const Header& h : resp.headers) {
        if (SameName(h.name, "Content-Length")) {
            declaredLength = h.value;
            continue;
        }
        if (SameName(h.name, "Connection") || SameName(h.name, "Transfer-Encoding")) continue;
        if (SameName(h.name, "Date")) hasDate = true;
        out.append(h.name).append(": ");
        AppendHeaderValue(out, h.value);
        out.append("\r\n");
    }
    if (!hasDate) out.append("Date: ").append(HttpDate()).append("\r\n");

    bool headersOnly = req.method == "HEAD" || resp.suppressBody;
    bool bodyAllowed = BodyAllowed(resp.status);
    // A stream's body is delimited by the close of the connection.
    if (bodyAllowed && !resp.stream) {
        out.append("Content-Length: ");
        // A HEAD answer announces the length of the body it leaves out.
        if (headersOnly && !declaredLength.empty())
            AppendHeaderValue(out, declaredLength);
        else
            AppendNumber(out, resp.Body().size());
        out.append("\r\n");
    }
    // A kept HTTP/1.1 connection needs no header; only a kept 1.0 connection spells out
    // keep-alive.
    if (close)
        out.append("Connection: close\r\n");
    else if (req.version == 10)
        out.append("Connection: keep-alive\r\n");
    out.append("\r\n");
    // The view points into c's body, so c must outlive the write of the body.
    if (bodyAllowed && !headersOnly) return resp.Body();
    return {};
}

void SerializeResponse(const Context& c, bool close, std::string& out) {
    std::string_view body = SerializeHead(c, close, out);
    out.append(body);
}

// Picks the phrase as AppendStatusLine does, but as a fresh string without the protocol prefix.
std::string StatusText(int status) {
    std::string text = std::to_string(status) + " ";
    auto code = boost::beast::http::int_to_status(static_cast<unsigned>(status));
    if (code == boost::beast::http::status::unknown) return text + "status code " + std::to_string(status);
    auto reason = boost::beast::http::obsolete_reason(code);
    return text.append(reason.data(), reason.size());
}

}  // namespace platform::http
