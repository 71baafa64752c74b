#pragma once
// A small HTTP/1.1 client for tests, one connection per request, plus a raw
// socket exchange for tests of the wire itself (pipelining, limits).

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// How long any one client step (connect, write, read) may take.
inline constexpr std::chrono::milliseconds kClientDeadline{30000};

struct HttpResponse {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // First value of the header (name case ignored); empty when absent.
    std::string Header(const std::string& name) const;
    bool HasHeader(const std::string& name) const;
};

struct HttpRequest {
    std::string method = "GET";
    std::string target = "/";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool sendBody = false;  // send Content-Length even when body is empty
};

// Sends one request to 127.0.0.1:8080 (Host: localhost:8080 unless given).
HttpResponse Send(const HttpRequest& request, int port = 8080);

inline HttpResponse Get(const std::string& target, std::vector<std::pair<std::string, std::string>> headers = {}) {
    return Send({"GET", target, std::move(headers), "", false});
}

// Sends JSON with "Authorization: Bearer <token>" when token is not empty.
HttpResponse SendJson(const std::string& method, const std::string& target, const std::string& body,
                      const std::string& token = "");

// Writes bytes on one connection and reads until the server closes it or the
// timeout passes; connecting and writing have kClientDeadline each.
std::string RawExchange(const std::string& bytes, std::chrono::milliseconds timeout = std::chrono::seconds(10),
                        int port = 8080);

}  // namespace testing_support
