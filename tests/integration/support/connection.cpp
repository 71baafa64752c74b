/*
 * Implements the keep-alive test client on Boost.Beast over one blocking TCP stream kept behind
 * Impl, and the parser for captured bytes. Each connect, write and read first resets the stream's
 * expiry to deadline_, so every step gets the full deadline instead of sharing one. The read
 * buffer lives in Impl and survives between Read calls, so the bytes of a pipelined answer that
 * arrive early wait there for the next Read. Convert turns Beast's response into HttpResponse for
 * both paths.
 */
#include "support/connection.hpp"

#include <sys/resource.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <stdexcept>

namespace testing_support {

namespace beast = boost::beast;
namespace http = beast::http;
namespace asio = boost::asio;

namespace {

// Copies every header field in wire order, repeated names included, and moves the body out.
HttpResponse Convert(http::response<http::string_body>&& res) {
    HttpResponse out;
    out.status = static_cast<int>(res.result_int());
    for (const auto& field : res)
        out.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    out.body = std::move(res.body());
    return out;
}

}  // namespace

struct KeepAliveConnection::Impl {
    asio::io_context ioc;
    beast::tcp_stream stream{ioc};
    beast::flat_buffer buffer;
};

KeepAliveConnection::KeepAliveConnection(int port, std::chrono::milliseconds deadline)
    : impl_(std::make_unique<Impl>()), deadline_(deadline) {
    impl_->stream.expires_after(deadline_);
    impl_->stream.connect(
        asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
}

KeepAliveConnection::~KeepAliveConnection() {
    beast::error_code ignored;
    impl_->stream.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
}

void KeepAliveConnection::Write(const HttpRequest& request) {
    http::request<http::string_body> req;
    req.method_string(request.method);
    req.target(request.target);
    req.version(11);
    bool hasHost = false;
    for (const auto& [k, v] : request.headers) {
        // insert, not set, keeps repeated header names as separate fields.
        req.insert(k, v);
        if (beast::iequals(k, "Host")) hasHost = true;
    }
    if (!hasHost) req.set(http::field::host, "localhost:8080");
    req.body() = request.body;
    // prepare_payload adds Content-Length, so sendBody with an empty body sends Content-Length: 0;
    // without either, the request carries no length header.
    if (!request.body.empty() || request.sendBody) req.prepare_payload();
    impl_->stream.expires_after(deadline_);
    http::write(impl_->stream, req);
}

HttpResponse KeepAliveConnection::Read(bool head) {
    http::response_parser<http::string_body> parser;
    parser.body_limit(64 * 1024 * 1024);
    // A HEAD answer announces a length but carries no body; skip stops the parser from waiting for
    // one.
    if (head) parser.skip(true);
    impl_->stream.expires_after(deadline_);
    http::read(impl_->stream, impl_->buffer, parser);
    return Convert(parser.release());
}

bool KeepAliveConnection::ClosedByServer() {
    beast::error_code ec;
    char byte;
    impl_->stream.expires_after(std::chrono::seconds(5));
    size_t n = impl_->stream.read_some(asio::buffer(&byte, 1), ec);
    impl_->stream.expires_never();
    // Only end of stream or a reset counts as closed; a timeout, or a byte that arrives, returns
    // false.
    return n == 0 && (ec == asio::error::eof || ec == asio::error::connection_reset);
}

std::vector<HttpResponse> ParseResponses(const std::string& bytes) {
    std::vector<HttpResponse> out;
    beast::flat_buffer buffer;
    auto space = buffer.prepare(bytes.size());
    asio::buffer_copy(space, asio::buffer(bytes));
    buffer.commit(bytes.size());
    while (buffer.size() > 0) {
        http::response_parser<http::string_body> parser;
        // eager lets a single put parse the body along with the header.
        parser.eager(true);
        parser.body_limit(64 * 1024 * 1024);
        beast::error_code ec;
        while (!parser.is_done()) {
            size_t used = parser.put(buffer.data(), ec);
            buffer.consume(used);
            // An error or no progress means the rest is incomplete or malformed, so it is dropped.
            if (ec || used == 0) break;
        }
        if (!parser.is_done()) break;
        out.push_back(Convert(parser.release()));
    }
    return out;
}

void RaiseOwnFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace testing_support
