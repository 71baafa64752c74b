#pragma once
// Panic recovery: a fault escaping a later handler becomes a 500 with an empty
// body and a report on standard error; the server goes on serving.

#include <unistd.h>

#include <string>

#include "platform/http/context.hpp"

namespace platform::http {

// Reports go to fd. An answer lost because the client went away (broken
// pipe, connection reset, or no byte taken for the write time-out) gets a
// short report and is attached to the request as an error, so the request
// log shows it.
Handler Recovery(int fd = STDERR_FILENO);

// The request line and headers, one per line, with the Authorization value
// replaced by "*" so no credential reaches a log.
std::string DescribeRequestForReport(const Request& req);

}  // namespace platform::http
