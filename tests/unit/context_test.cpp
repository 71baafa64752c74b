// Recycling a context for the next request on a connection, and answers
// that share their body.

#include "platform/http/context.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/http/compression.hpp"
#include "platform/http/wire.hpp"

namespace {

using platform::http::Context;
using platform::http::HandlersChain;

TEST(ContextRecycle, RecycledContextEqualsAFreshOne) {
    Context used;
    auto& req = used.MutableReq();
    req.method = "POST";
    req.target = "/api/x?y=1";
    req.path = "/api/x";
    req.rawQuery = "y=1";
    req.version = 10;
    req.headers = {{"Content-Type", "application/json"}};
    req.body = std::string(100 * 1024, 'b');
    req.remoteAddr = "192.0.2.7";
    req.peerIsTrustedProxy = true;
    used.Params().push_back({"id", "7"});
    used.SetRoutePattern("/api/x");
    used.Set("user_id", int64_t{7});
    used.AttachError("failed");
    used.SetWriteError("write tcp: broken pipe");
    bool hookRan = false;
    used.AfterWrite([&](Context&) { hookRan = true; });
    HandlersChain chain{[](Context& c) { c.Abort(); }};
    used.Reset(&chain);
    used.Next();
    used.SetHeader("X-Test", "1");
    used.Data(418, "text/plain", std::string(100 * 1024, 'r'));
    used.Resp().suppressBody = true;
    used.Resp().close = true;
    used.Resp().encoded = true;

    used.Recycle();

    const Context fresh;
    EXPECT_EQ(used.Req(), fresh.Req());
    EXPECT_EQ(used.Resp(), fresh.Resp());
    EXPECT_TRUE(used.Params().empty());
    EXPECT_EQ(used.RoutePattern(), fresh.RoutePattern());
    EXPECT_EQ(used.Get("user_id"), nullptr);
    EXPECT_EQ(used.Errors(), fresh.Errors());
    EXPECT_EQ(used.WriteError(), fresh.WriteError());
    EXPECT_EQ(used.IsAborted(), fresh.IsAborted());
    used.RunAfterWrite();
    EXPECT_FALSE(hookRan);
    // Bodies past the kept size give their buffers back.
    EXPECT_LT(used.Req().body.capacity(), 100u * 1024);
    EXPECT_LT(used.Resp().body.capacity(), 100u * 1024);
}

TEST(ContextRecycle, SmallBodiesKeepTheirBuffers) {
    Context c;
    c.MutableReq().body = std::string(1000, 'b');
    c.Data(200, "text/plain", std::string(1000, 'r'));
    c.Recycle();
    EXPECT_TRUE(c.Req().body.empty());
    EXPECT_GE(c.Req().body.capacity(), 1000u);
    EXPECT_GE(c.Resp().body.capacity(), 1000u);
}

// Answers that send one shared body: each is written with the shared bytes,
// and a connection lets go of them once its answer is done.
TEST(ContextRecycle, ASharedBodyIsSentAndReleasedWithTheAnswer) {
    auto body = std::make_shared<const platform::http::SharedBody>(R"([{"id":1}])");
    Context first, second;
    for (Context* c : {&first, &second}) {
        c->MutableReq().method = "GET";
        c->SharedData(200, "application/json", body);
    }
    std::string wire;
    platform::http::SerializeResponse(first, false, wire);
    EXPECT_NE(wire.find("Content-Length: 10\r\n"), std::string::npos) << wire;
    EXPECT_TRUE(wire.ends_with("\r\n\r\n" + body->bytes)) << wire;
    EXPECT_EQ(second.Resp().Body(), body->bytes);

    // A body set afterwards replaces the shared one.
    second.Data(500, {}, "x");
    EXPECT_EQ(second.Resp().Body(), "x");
    first.Recycle();
    EXPECT_EQ(first.Resp(), Context().Resp());
    EXPECT_EQ(body.use_count(), 1);
}

// Answers sharing a body that goes out compressed share its gzip form too:
// it is made once, and an answer to a request without gzip stays identity.
TEST(ContextRecycle, ASharedBodyIsCompressedOnceForAllItsAnswers) {
    auto body = std::make_shared<const platform::http::SharedBody>(std::string(4096, 'a'));
    Context gzipA, gzipB, plain;
    for (Context* c : {&gzipA, &gzipB, &plain}) {
        c->MutableReq().method = "GET";
        if (c != &plain) c->MutableReq().headers = {{"Accept-Encoding", "gzip"}};
        c->SharedData(200, "application/json", body);
        platform::http::CompressAnswer(*c);
    }
    EXPECT_EQ(gzipA.ResponseHeader("Content-Encoding"), "gzip");
    EXPECT_LT(gzipA.Resp().Body().size(), body->bytes.size());
    EXPECT_EQ(gzipA.Resp().Body().data(), gzipB.Resp().Body().data());
    EXPECT_EQ(plain.ResponseHeader("Content-Encoding"), "");
    EXPECT_EQ(plain.Resp().Body(), body->bytes);
}

}  // namespace
