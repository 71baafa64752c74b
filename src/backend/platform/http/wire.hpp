#pragma once
// Request targets and response bytes: what the server reads off and puts on
// the wire, kept apart from the sockets so it can be checked on its own.

#include <ctime>
#include <string>
#include <string_view>

#include "platform/http/context.hpp"

namespace platform::http {

// Fills req.path (decoded) and req.rawQuery from req.target, which may be in
// origin form ("/a?b") or absolute form ("http://host/a?b"). False when the
// target cannot be served (another form, a malformed escape).
bool ParseTarget(Request& req);

// For a request the server refuses: fills req.method and req.target from
// the request line at the start of raw when the parser got no request line,
// then req.path and req.rawQuery from the target, left undecoded when it
// does not decode. So the refusal is logged, and answered, as the request
// it refuses.
void SalvageRequestLine(Request& req, std::string_view raw);

// The current second as text (strftime format, UTC or local time), formatted
// again only when the second changes. One instance per thread.
class SecondText {
  public:
    SecondText(const char* format, bool utc) : format_(format), utc_(utc) {}
    std::string_view Now();

  private:
    const char* format_;
    bool utc_;
    std::time_t second_ = -1;
    char text_[48] = {};
    size_t length_ = 0;
};

// The current time as an HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT"),
// formatted once per second per thread.
std::string_view HttpDate();

// Writes the head of the answer of c into out (cleared first) and returns the
// body that follows it on the wire (a view of c's body; empty for HEAD, 204,
// 304 and 1xx). The body is sent from where it lies, never copied.
std::string_view SerializeHead(const Context& c, bool close, std::string& out);

// Writes the whole answer of c into out (cleared first): status line,
// headers, Date, Content-Length, "Connection: close" when closing
// ("Connection: keep-alive" for a kept HTTP/1.0 connection), then the body
// unless the request was HEAD or the handler suppressed it. Header values
// have line breaks replaced so no handler can split the header block.
void SerializeResponse(const Context& c, bool close, std::string& out);

// The status with its reason phrase ("431 Request Header Fields Too Large"),
// the plain-text body of a refusal.
std::string StatusText(int status);

}  // namespace platform::http
