#pragma once
// The request logger: one line per request on standard output, written after
// the answer has gone out (so a failed write shows up in it).

#include <unistd.h>

#include "platform/http/context.hpp"

namespace platform::http {

// Line: "YYYY/MM/DD HH:MM:SS | status | latency | client | METHOD "path?query""
// followed by " | Error #01: text" for each attached error. Client, method,
// path, query and errors are escaped (log::AppendLogField). Status and method
// are coloured when fd is a terminal.
Handler RequestLogger(int fd = STDOUT_FILENO);

}  // namespace platform::http
