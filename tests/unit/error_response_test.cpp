/*
 * Checks the JSON bodies that the utils response helpers write into a Context. The error envelope
 * carries code and message, and adds details only from the first detail argument, and only when
 * that argument is non-empty. The shortcut helpers each set a fixed status. InternalServerError
 * sends its cause to stderr but keeps it out of the body. RespondWithMessage puts data ahead of
 * message. RespondSuccess writes the bare value, or nothing at all for 204. Each check builds a
 * fresh Context, calls one helper, then reads the status, headers and body back.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "models/kaizen_struct.hpp"
#include "models/member_struct.hpp"
#include "platform/json/json.hpp"
#include "utils/error.hpp"

namespace {

using platform::http::Context;

// The exact Content-Type the helpers put on JSON bodies; it is compared as a whole string, so the
// charset and the spacing both count.
constexpr const char* kJSON = "application/json; charset=utf-8";

TEST(ErrorEnvelope, DetailsOnlyWhenTheFirstIsNonEmpty) {
    // Each case pairs a captureless lambda, which converts to the plain function pointer below,
    // with the exact body it must produce.
    struct Case {
        void (*respond)(Context&);
        const char* body;
    };
    for (const Case& c : {
             Case{[](Context& ctx) { utils::BadRequest(ctx, "Invalid request payload", "EOF"); },
                  R"({"code":400,"message":"Invalid request payload","details":"EOF"})"},
             Case{[](Context& ctx) { utils::BadRequest(ctx, "Invalid request payload", ""); },
                  R"({"code":400,"message":"Invalid request payload"})"},
             Case{[](Context& ctx) { utils::BadRequest(ctx, "Invalid request payload"); },
                  R"({"code":400,"message":"Invalid request payload"})"},
             Case{[](Context& ctx) { utils::BadRequest(ctx, "m", "first", std::string("second")); },
                  R"({"code":400,"message":"m","details":"first"})"},
             Case{[](Context& ctx) { utils::BadRequest(ctx, "m", "", "second"); }, R"({"code":400,"message":"m"})"},
             Case{[](Context& ctx) { utils::RespondError(ctx, 418, "a<b & c>d", "line1\nline2"); },
                  R"({"code":418,"message":"a\u003cb \u0026 c\u003ed","details":"line1\nline2"})"},
         }) {
        // A new Context for each case, so one case's headers or body cannot carry into the next.
        Context ctx;
        c.respond(ctx);
        EXPECT_EQ(ctx.Resp().body, c.body);
        EXPECT_EQ(ctx.ResponseHeader("Content-Type"), kJSON);
    }
}

TEST(ErrorEnvelope, ShortcutsCarryTheirStatus) {
    struct Case {
        // Every shortcut must fit this exact signature, a context and a message only, or the table
        // below would not compile.
        void (*respond)(Context&, std::string_view);
        int status;
    };
    for (const Case& c : {Case{utils::Unauthorized, 401}, Case{utils::Forbidden, 403}, Case{utils::NotFound, 404},
                          Case{utils::Conflict, 409}}) {
        Context ctx;
        c.respond(ctx, "No");
        EXPECT_EQ(ctx.StatusCode(), c.status);
        // For the 404 entry this expects {"code":404,"message":"No"}.
        EXPECT_EQ(ctx.Resp().body, R"({"code":)" + std::to_string(c.status) + R"(,"message":"No"})");
    }
}

TEST(ErrorEnvelope, InternalServerErrorLogsTheCauseAndShowsOnlyTheMessage) {
    Context ctx;
    // Capture covers only the one call, so the log holds just that call's line.
    testing::internal::CaptureStderr();
    utils::InternalServerError(ctx, "Failed to retrieve members", platform::Error("dial tcp: connection refused"));
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ctx.StatusCode(), 500);
    EXPECT_EQ(ctx.Resp().body, R"({"code":500,"message":"Failed to retrieve members"})");
    // "YYYY/MM/DD HH:MM:SS " then the line.
    ASSERT_GT(log.size(), 20u);
    // Past the 20-character timestamp, the line must be exactly the level tag, the message, ": ",
    // the error text and a newline.
    EXPECT_EQ(log.substr(20), "[ERROR] Failed to retrieve members: dial tcp: connection refused\n");
}

TEST(ErrorLog, WithoutAnError) {
    testing::internal::CaptureStderr();
    utils::LogError("Something odd");
    std::string log = testing::internal::GetCapturedStderr();
    ASSERT_GT(log.size(), 20u);
    // With no error given, the line ends right after the message, with no colon.
    EXPECT_EQ(log.substr(20), "[ERROR] Something odd\n");
}

TEST(MessageEnvelope, DataBeforeMessageAndOnlyWhenGiven) {
    Context plain;
    utils::RespondWithMessage(plain, 200, "Checklist updated");
    EXPECT_EQ(plain.Resp().body, R"({"message":"Checklist updated"})");

    Context withData;
    // Set returns the map, so the data can be built inline in the call.
    utils::RespondWithMessage(withData, 201, "Order created", platform::json::Map().Set("id", int64_t{42}));
    EXPECT_EQ(withData.StatusCode(), 201);
    EXPECT_EQ(withData.Resp().body, R"({"data":{"id":42},"message":"Order created"})");

    Context nullData;
    // An empty vector serializes as null, not [], and the data key is still written.
    utils::RespondWithMessage(nullData, 200, "ok", std::vector<int64_t>{});
    EXPECT_EQ(nullData.Resp().body, R"({"data":null,"message":"ok"})");
}

TEST(SuccessBody, BareValueOrNoContent) {
    Context list;
    utils::RespondSuccess(list, 200, std::vector<models::Member>{});
    EXPECT_EQ(list.StatusCode(), 200);
    // An empty member list likewise renders as the bare literal null.
    EXPECT_EQ(list.Resp().body, "null");
    EXPECT_EQ(list.ResponseHeader("Content-Type"), kJSON);

    Context kaizen;
    // The three values land in totalKaizens, implementedKaizens and pendingKaizens, in that order.
    utils::RespondSuccess(kaizen, 200, models::Kaizen{3, 1, 2});
    EXPECT_EQ(kaizen.Resp().body, R"({"totalKaizens":3,"implementedKaizens":1,"pendingKaizens":2})");

    Context empty;
    // Under 204 the value is discarded: the context counts as written, but it gets neither a body
    // nor a Content-Type.
    utils::RespondSuccess(empty, 204, models::Kaizen{3, 1, 2});
    EXPECT_EQ(empty.StatusCode(), 204);
    EXPECT_TRUE(empty.Written());
    EXPECT_EQ(empty.Resp().body, "");
    EXPECT_FALSE(empty.HasResponseHeader("Content-Type"));
}

TEST(SuccessBody, KeepsAContentTypeAlreadySet) {
    Context ctx;
    // A Content-Type that is already set survives the call; the helper supplies its own only when
    // none is present.
    ctx.SetHeader("Content-Type", "application/problem+json");
    utils::RespondSuccess(ctx, 200, true);
    EXPECT_EQ(ctx.ResponseHeader("Content-Type"), "application/problem+json");
    EXPECT_EQ(ctx.Resp().body, "true");
}

}  // namespace
