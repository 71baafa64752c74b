/*
 * Builds the outermost handler. It turns an exception escaping the rest of the chain into a report
 * on a file descriptor and, when nothing was written yet, a 500. It also reports writes lost
 * because the client went away. Each report starts with a local-time stamp and carries the request
 * line and headers from DescribeRequestForReport.
 */
#include "platform/http/recovery.hpp"

#include <strings.h>

#include <boost/stacktrace.hpp>
#include <exception>

#include "platform/http/wire.hpp"
#include "platform/log/log.hpp"

namespace platform::http {
namespace {

std::string LocalStamp() {
    // One formatter per thread, built on first use in that thread.
    thread_local SecondText stamp("%Y/%m/%d %H:%M:%S", false);
    return std::string(stamp.Now());
}

std::string FaultText(std::exception_ptr fault) {
    try {
        // Rethrowing is the only way to inspect an exception_ptr. A std::exception gives its
        // what() text; any other thrown type gives "unknown fault".
        std::rethrow_exception(fault);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown fault";
    }
}

// A client that took no byte for the write time-out is as gone as one that
// closed: the server dropped it ("i/o timeout").
bool ClientIsGone(const std::string& writeError) {
    // Matched by substring of the error text; the time-out only as the suffix ": i/o timeout".
    return writeError.find("broken pipe") != std::string::npos ||
           writeError.find("connection reset by peer") != std::string::npos || writeError.ends_with(": i/o timeout");
}

}  // namespace

std::string DescribeRequestForReport(const Request& req) {
    // Version 10 prints HTTP/1.0; every other version prints HTTP/1.1.
    std::string out = req.method + " " + req.target + (req.version == 10 ? " HTTP/1.0\n" : " HTTP/1.1\n");
    for (const auto& h : req.headers) {
        // strcasecmp masks the header whatever its letter case.
        bool secret = strcasecmp(h.name.c_str(), "Authorization") == 0;
        out.append(h.name).append(": ").append(secret ? "*" : h.value).append("\n");
    }
    return out;
}

Handler Recovery(int fd) {
    return [fd](Context& c) {
        // Registered before Next, so it also sees the write of an answer produced by later
        // handlers; other write errors are ignored here.
        c.AfterWrite([fd](Context& done) {
            if (!ClientIsGone(done.WriteError())) return;
            log::WriteWhole(fd, LocalStamp() + " [Recovery] " + done.WriteError() + "\n" +
                                    DescribeRequestForReport(done.Req()) + "\n");
            done.AttachError(done.WriteError());
        });
        try {
            c.Next();
        } catch (...) {
            std::string report = LocalStamp() + " [Recovery] panic recovered:\n" + DescribeRequestForReport(c.Req()) +
                                 "\n" + FaultText(std::current_exception()) + "\n" +
                                 boost::stacktrace::to_string(boost::stacktrace::stacktrace()) + "\n";
            log::WriteWhole(fd, report);
            // An answer already produced stands, as it would once sent.
            if (!c.Written()) c.StatusOnly(500);
            c.Abort();
        }
    };
}

}  // namespace platform::http
