// libFuzzer target for the request parser: any byte stream, fed in pieces
// of a size the input chooses, must parse or fail cleanly, never hold more
// than the header limit unparsed or the body limit as body, and every
// request it completes must have a target that is either refused or yields
// an absolute path. Build and run with scripts/fuzz.

#include <algorithm>
#include <boost/beast/core/flat_buffer.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/http/request_parser.hpp"
#include "platform/http/wire.hpp"

namespace {

using platform::http::kBodyLimit;
using platform::http::kHeaderLimit;
using platform::http::Request;
using platform::http::RequestParser;

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks the size of the pieces the bytes arrive in.
    const size_t piece = 1 + data[0] % 64;
    std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

    boost::beast::flat_buffer buffer(kHeaderLimit);
    Request req;
    std::optional<RequestParser> parser;
    parser.emplace(req);
    while (true) {
        boost::beast::error_code ec;
        if (buffer.size() > 0) {
            size_t used = parser->put(buffer.data(), ec);
            buffer.consume(used);
        } else {
            ec = boost::beast::http::error::need_more;
        }
        Check(req.body.size() <= kBodyLimit);
        if (!ec && parser->is_done()) {
            if (req.method != "OPTIONS" || req.target != "*") {
                if (platform::http::ParseTarget(req)) Check(!req.path.empty() && req.path.front() == '/');
            }
            if (!parser->keep_alive()) return 0;
            req = Request();
            parser.emplace(req);
            continue;
        }
        if (ec && ec != boost::beast::http::error::need_more) return 0;
        if (input.empty()) {
            // As the server's read does at the end of the stream.
            boost::beast::error_code eof;
            if (parser->got_some()) parser->put_eof(eof);
            return 0;
        }
        // What the server's read would do: a full buffer ends the request.
        size_t room = buffer.max_size() - buffer.size();
        if (room == 0) return 0;
        size_t n = std::min({piece, input.size(), room});
        auto space = buffer.prepare(n);
        std::memcpy(space.data(), input.data(), n);
        buffer.commit(n);
        input.remove_prefix(n);
        Check(buffer.size() <= kHeaderLimit);
    }
}
