#pragma once
// A persistent HTTP/1.1 connection for tests of keep-alive, pipelining and
// many simultaneous clients, and a parser for a stream of answers.

#include <memory>
#include <string>
#include <vector>

#include "support/http_client.hpp"

namespace testing_support {

// Every connect, write and read has a deadline (kClientDeadline unless
// given), so a server that stops answering fails the test instead of
// hanging it.
class KeepAliveConnection {
  public:
    explicit KeepAliveConnection(int port = 8080, std::chrono::milliseconds deadline = kClientDeadline);
    ~KeepAliveConnection();
    KeepAliveConnection(const KeepAliveConnection&) = delete;
    KeepAliveConnection& operator=(const KeepAliveConnection&) = delete;

    // Writes the request (Host: localhost:8080 unless given); throws on
    // failure or when the deadline passes.
    void Write(const HttpRequest& request);
    // Reads the next answer; throws when the connection ends first or the
    // deadline passes.
    HttpResponse Read(bool head = false);
    HttpResponse Exchange(const HttpRequest& request) {
        Write(request);
        return Read(request.method == "HEAD");
    }
    // True when the server has closed its side (reads end of stream).
    bool ClosedByServer();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::chrono::milliseconds deadline_;
};

// Splits bytes holding consecutive answers (none to a HEAD request) into
// answers; a trailing incomplete answer is left out.
std::vector<HttpResponse> ParseResponses(const std::string& bytes);

// Raises this process's open-file soft limit to its hard limit.
void RaiseOwnFileLimit();

}  // namespace testing_support
