/*
 * Builds the request-logging middleware. Each request records its start time, registers an
 * after-write callback and passes on with Next, so the line is built only after the answer has
 * gone out and the status, errors and latency are final. The callback assembles the line in a
 * per-thread buffer, escapes every client-supplied field and hands the finished line to
 * log::WriteWhole in one call.
 */
#include "platform/http/logger.hpp"

#include <fmt/format.h>

#include <chrono>

#include "platform/http/wire.hpp"
#include "platform/log/log.hpp"

namespace platform::http {
namespace {

using Clock = std::chrono::steady_clock;

std::string_view LocalStamp() {
    // There is one stamp object per thread, so threads format the time without sharing state. The
    // returned view is appended at once, before this thread can call it again.
    thread_local SecondText stamp("%Y/%m/%d %H:%M:%S", false);
    return stamp.Now();
}

std::string_view StatusColour(int status) {
    // The escape sequence is chosen by status class; anything outside 200..499, such as 500 or
    // 101, gets the last one.
    if (status >= 200 && status < 300) return "\033[97;42m";
    if (status >= 300 && status < 400) return "\033[90;47m";
    if (status >= 400 && status < 500) return "\033[90;43m";
    return "\033[97;41m";
}

std::string_view MethodColour(std::string_view method) {
    if (method == "GET") return "\033[97;44m";
    if (method == "POST") return "\033[97;46m";
    if (method == "PUT") return "\033[90;43m";
    if (method == "DELETE") return "\033[97;41m";
    if (method == "PATCH") return "\033[97;42m";
    if (method == "HEAD") return "\033[97;45m";
    return "\033[90;47m";
}

constexpr std::string_view kReset = "\033[0m";

// Every value from the client (a decoded "%0A" or '"' in a path, a method
// such as "GET|200|X", a forwarded address) is escaped, so each request
// stays one line whose fields cannot be forged.
using log::AppendLogField;

void AppendLatency(std::string& line, Clock::duration elapsed) {
    // Converts the nanosecond count to microseconds, then picks the unit by size: 2,500,000 ns is
    // 2500 µs and prints as "     2.500ms".
    auto us = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() / 1000.0;
    if (us < 1000.0)
        fmt::format_to(std::back_inserter(line), "{:>10.3f}µs", us);
    else if (us < 1000000.0)
        fmt::format_to(std::back_inserter(line), "{:>10.3f}ms", us / 1000.0);
    else
        fmt::format_to(std::back_inserter(line), "{:>10.3f}s", us / 1000000.0);
}

}  // namespace

Handler RequestLogger(int fd) {
    // Checked once, when the middleware is built, not on each request.
    bool colour = isatty(fd) == 1;
    return [fd, colour](Context& c) {
        Clock::time_point start = Clock::now();
        c.AfterWrite([fd, colour, start](Context& done) {
            // The buffer is reused per thread to avoid an allocation per line. It is cleared
            // because it still holds the previous request's line.
            thread_local std::string line;
            line.clear();
            const Request& req = done.Req();
            int status = done.StatusCode();
            line.append(LocalStamp()).append(" |");
            if (colour) line.append(StatusColour(status));
            fmt::format_to(std::back_inserter(line), " {:3d} ", status);
            if (colour) line.append(kReset);
            line.append("|");
            AppendLatency(line, Clock::now() - start);
            // Escaped into a separate string first, so the width paddings apply to the escaped
            // text rather than the raw value.
            std::string field;
            AppendLogField(field, done.ClientIP());
            fmt::format_to(std::back_inserter(line), " | {:>15} |", field);
            if (colour) line.append(MethodColour(req.method));
            field.clear();
            AppendLogField(field, req.method);
            fmt::format_to(std::back_inserter(line), " {:<7} ", field);
            if (colour) line.append(kReset);
            line.append("\"");
            AppendLogField(line, req.path);
            if (!req.rawQuery.empty()) {
                line.append("?");
                AppendLogField(line, req.rawQuery);
            }
            line.append("\"");
            int n = 0;
            for (const auto& e : done.Errors()) {
                fmt::format_to(std::back_inserter(line), " | Error #{:02d}: ", ++n);
                AppendLogField(line, e);
            }
            line.push_back('\n');
            log::WriteWhole(fd, line);
        });
        // The latency runs from the start time to the after-write callback, so it covers every
        // later handler and the write itself.
        c.Next();
    };
}

}  // namespace platform::http
