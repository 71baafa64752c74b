#pragma once
// The request parser of the server: Beast's HTTP/1.1 parser filling a
// Request directly, with the limits and refusals the server applies to
// everything a client sends before a handler runs.

#include <strings.h>

#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#include <cstdint>

#include "platform/http/context.hpp"
#include "platform/http/dispatch.hpp"
#include "platform/http/request_framing.hpp"

namespace platform::http {

inline constexpr std::uint32_t kHeaderLimit = 64 * 1024;
inline constexpr std::uint64_t kBodyLimit = 1024 * 1024;

// Fills a Request directly from the parser's callbacks, so no intermediate
// header container is built. Besides the parser's own checks it refuses
// what could smuggle a second request past a proxy (a transfer coding other
// than one "chunked", a missing, repeated or malformed Host) and bounds
// chunk extensions and trailers, which are dropped.
class RequestParser final : public boost::beast::http::basic_parser<true> {
  public:
    // dispatcher, when given, may allow a route a larger body.
    explicit RequestParser(Request& req, const Dispatcher* dispatcher = nullptr) : req_(req), dispatcher_(dispatcher) {
        header_limit(kHeaderLimit);
        body_limit(kBodyLimit);
    }
    bool ExpectsContinue() const { return expectContinue_; }
    // Set when a check of this parser (not Beast's own) failed the request.
    const Refusal* OwnRefusal() const { return refusal_; }
    // What a body over the limit is answered.
    const Refusal& TooLarge() const { return tooLarge_ ? *tooLarge_ : refusals::kBodyTooLarge; }

  private:
    void on_request_impl(boost::beast::http::verb, boost::beast::string_view method, boost::beast::string_view target,
                         int version, boost::beast::error_code&) override {
        req_.method.assign(method.data(), method.size());
        req_.target.assign(target.data(), target.size());
        req_.version = static_cast<unsigned>(version);
        // Set before the headers end, where a declared length is judged.
        if (dispatcher_ == nullptr) return;
        if (const BodyAllowance* allowance = dispatcher_->LargerBody(req_.method, req_.target)) {
            body_limit(allowance->limit);
            tooLarge_ = &allowance->tooLarge;
        }
    }
    void on_response_impl(int, boost::beast::string_view, int, boost::beast::error_code&) override {}
    void on_field_impl(boost::beast::http::field name, boost::beast::string_view nameString,
                       boost::beast::string_view value, boost::beast::error_code& ec) override {
        if (headerDone_) {
            // Trailer fields never reach a handler; they only count.
            extraBytes_ += nameString.size() + value.size();
            if (extraBytes_ > kHeaderLimit) ec = boost::beast::http::error::header_limit;
            return;
        }
        if (name == boost::beast::http::field::transfer_encoding) {
            sawTransferEncoding_ = true;
            codings_.Add(std::string_view(value.data(), value.size()));
        }
        if (name == boost::beast::http::field::host) {
            ++hosts_;
            if (!IsValidHost(std::string_view(value.data(), value.size()))) badHost_ = true;
        }
        if (name == boost::beast::http::field::expect && value.size() == 12 &&
            strncasecmp(value.data(), "100-continue", 12) == 0)
            expectContinue_ = true;
        req_.headers.push_back(
            {std::string(nameString.data(), nameString.size()), std::string(value.data(), value.size())});
    }
    void on_header_impl(boost::beast::error_code& ec) override {
        headerDone_ = true;
        // A body framed by anything but one chunked coding has no length the
        // server could agree on with a proxy in front of it; a coding it does
        // not decode (gzip, chunked) is one it does not implement.
        if (sawTransferEncoding_ && codings_.HasUnsupported())
            Fail(ec, refusals::kUnsupportedCoding, boost::beast::http::error::bad_transfer_encoding);
        else if (sawTransferEncoding_ && (!codings_.OnlyChunkedOnce() || !chunked()))
            Fail(ec, refusals::kBadFraming, boost::beast::http::error::bad_transfer_encoding);
        else if (hosts_ > 1 || (hosts_ == 0 && req_.version >= 11))
            Fail(ec, refusals::kBadFraming, boost::beast::http::error::bad_field);
        else if (badHost_)
            Fail(ec, refusals::kBadHost, boost::beast::http::error::bad_field);
    }
    void on_body_init_impl(const boost::optional<std::uint64_t>& length, boost::beast::error_code&) override {
        if (length) req_.body.reserve(static_cast<size_t>(*length));
    }
    std::size_t on_body_impl(boost::beast::string_view body, boost::beast::error_code&) override {
        req_.body.append(body.data(), body.size());
        return body.size();
    }
    void on_chunk_header_impl(std::uint64_t, boost::beast::string_view extension,
                              boost::beast::error_code& ec) override {
        extraBytes_ += extension.size();
        if (extraBytes_ > kHeaderLimit) ec = boost::beast::http::error::bad_chunk_extension;
    }
    std::size_t on_chunk_body_impl(std::uint64_t, boost::beast::string_view body, boost::beast::error_code&) override {
        req_.body.append(body.data(), body.size());
        return body.size();
    }
    void on_finish_impl(boost::beast::error_code&) override {}

    void Fail(boost::beast::error_code& ec, const Refusal& refusal, boost::beast::http::error code) {
        refusal_ = &refusal;
        ec = code;
    }

    Request& req_;
    const Dispatcher* dispatcher_ = nullptr;
    const Refusal* tooLarge_ = nullptr;
    bool expectContinue_ = false;
    bool sawTransferEncoding_ = false;
    bool headerDone_ = false;
    int hosts_ = 0;
    bool badHost_ = false;
    TransferCodings codings_;
    const Refusal* refusal_ = nullptr;
    // Chunk extensions and trailer fields together.
    size_t extraBytes_ = 0;
};

}  // namespace platform::http
