/*
 * Sends test requests to the server on the loopback address. Send opens one KeepAliveConnection
 * per call and hands the request to its Exchange. SendJson builds a JSON request, with an optional
 * bearer token, on top of Send. RawExchange writes arbitrary bytes on a plain socket and collects
 * what comes back until the peer closes, nothing arrives in time, or the timeout passes.
 * HttpResponse's header lookups ignore the case of names, as HTTP header names require.
 */
#include "support/http_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <stdexcept>

#include "support/connection.hpp"

namespace testing_support {

namespace beast = boost::beast;
namespace http = beast::http;
namespace asio = boost::asio;

// Walks the headers in order, so with a repeated name the first match wins. An absent header and
// one whose value is empty both give "".
std::string HttpResponse::Header(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
    return "";
}

bool HttpResponse::HasHeader(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (strcasecmp(k.c_str(), name.c_str()) == 0) return true;
    return false;
}

HttpResponse Send(const HttpRequest& request, int port) {
    KeepAliveConnection connection(port);
    return connection.Exchange(request);
}

HttpResponse SendJson(const std::string& method, const std::string& target, const std::string& body,
                      const std::string& token) {
    // sendBody is true, so Content-Length goes out even when the body is empty.
    HttpRequest r{method, target, {{"Content-Type", "application/json"}}, body, true};
    if (!token.empty()) r.headers.emplace_back("Authorization", "Bearer " + token);
    return Send(r);
}

std::string RawExchange(const std::string& bytes, std::chrono::milliseconds timeout, int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    // Bounds connect and every send.
    timeval limit{static_cast<time_t>(kClientDeadline.count() / 1000), 0};
    // Only whole seconds are kept: 30000 ms gives a limit of 30 s and 0 µs.
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        throw std::runtime_error("connect failed");
    }
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL makes a write to a connection the server already closed return an error
        // instead of raising SIGPIPE. The loop then stops writing and still reads what the server
        // sent before closing.
        ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    std::string out;
    // The read timeout counts from the end of the writes, not from the connect.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    char buf[65536];
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        // A poll timeout or error ends the read, so a server that keeps the connection open yields
        // only what it sent within the timeout.
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return out;
}

}  // namespace testing_support
