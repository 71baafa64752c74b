/*
 * Runs the authentication and admin gates over an in-process Context and checks what each lets
 * through. Each case builds a chain of gates followed by a handler that only records that it ran,
 * runs the chain once, and then inspects whether that handler was reached, the status, the JSON
 * refusal body and the caller values the gates stored in the context. The suite sets a signing key
 * in the environment once, before any token is made, so the tokens it generates and the checks the
 * gates perform both use that key.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "middleware/auth.hpp"
#include "platform/http/context.hpp"
#include "utils/jwt.hpp"

namespace {

using platform::http::Context;
using platform::http::HandlersChain;

// Runs the chain on a fresh request with the given Authorization values and
// tells whether the final handler ran.
struct GatedRequest {
    Context c;
    bool reachedHandler = false;

    explicit GatedRequest(HandlersChain gates, std::vector<std::string> authorization = {}) {
        // Every value is added under the lower-case name "authorization", so the gates must find
        // the header under that spelling.
        for (auto& value : authorization) c.MutableReq().headers.push_back({"authorization", std::move(value)});
        chain = std::move(gates);
        // The recording handler goes last, so reachedHandler becomes true only if every gate
        // before it passed the request on.
        chain.push_back([this](Context&) { reachedHandler = true; });
        // The chain is a member of this object, so the pointer handed to Reset stays valid for as
        // long as the context is used.
        c.Reset(&chain);
        c.Next();
    }

    HandlersChain chain;
};

class Gates : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The final 1 overwrites any JWT_SECRET already set, so the run does not depend on the
        // outside environment.
        ASSERT_EQ(setenv("JWT_SECRET", "gate-test-key", 1), 0);
        ASSERT_TRUE(utils::InitJWTSecret());
    }
    // Every token carries user id 11 and name "ann"; only the role changes between cases. The
    // result is dereferenced without a check.
    static std::string Token(const char* role) { return *utils::GenerateToken(11, "ann", role); }
};

TEST_F(Gates, AuthenticationRefusals) {
    const std::string token = Token("Operator");
    struct Case {
        std::string header;
        const char* message;
    };
    // The header must be exactly "Bearer", one space and one token: another case, a tab, a double
    // space or an extra word is a format error, while a well-formed header with a bad token gets
    // "Invalid or expired token".
    for (const Case& c : {
             Case{"", "Missing authorization header"},
             Case{"bearer " + token, "Invalid authorization header format"},
             Case{"Bearer", "Invalid authorization header format"},
             Case{"Bearer  " + token, "Invalid authorization header format"},
             Case{"Bearer " + token + " x", "Invalid authorization header format"},
             Case{"Bearer\t" + token, "Invalid authorization header format"},
             Case{"Token " + token, "Invalid authorization header format"},
             Case{"Bearer not.a.token", "Invalid or expired token"},
             Case{"Bearer " + token + "x", "Invalid or expired token"},
         }) {
        GatedRequest run({middleware::AuthMiddleware()}, {c.header});
        EXPECT_FALSE(run.reachedHandler) << c.header;
        EXPECT_TRUE(run.c.IsAborted());
        EXPECT_EQ(run.c.StatusCode(), 401);
        EXPECT_EQ(run.c.Resp().body, std::string(R"({"code":401,"message":")") + c.message + "\"}") << c.header;
        // A refused request leaves no user_id behind for later handlers to read.
        EXPECT_EQ(run.c.Get("user_id"), nullptr);
    }
    // A request with no Authorization header at all gets the same message as one with an empty
    // value.
    GatedRequest none({middleware::AuthMiddleware()});
    EXPECT_EQ(none.c.Resp().body, R"({"code":401,"message":"Missing authorization header"})");
}

TEST_F(Gates, ValidTokenRecordsTheCallerAndRunsTheRest) {
    // The first of repeated headers counts.
    GatedRequest run({middleware::AuthMiddleware()}, {"Bearer " + Token("Operator"), "Bearer bad"});
    EXPECT_TRUE(run.reachedHandler);
    // The gate passes the request on without writing any part of the answer.
    EXPECT_FALSE(run.c.Written());
    EXPECT_EQ(middleware::GetUserIDFromContext(run.c), 11);
    EXPECT_EQ(middleware::GetUserRoleFromContext(run.c), "Operator");
    ASSERT_NE(run.c.Get("user_name"), nullptr);
    EXPECT_EQ(std::any_cast<std::string>(*run.c.Get("user_name")), "ann");
}

TEST_F(Gates, AdminGateAfterAuthentication) {
    GatedRequest op({middleware::AuthMiddleware(), middleware::AdminMiddleware()}, {"Bearer " + Token("Operator")});
    EXPECT_FALSE(op.reachedHandler);
    EXPECT_EQ(op.c.StatusCode(), 403);
    EXPECT_EQ(op.c.Resp().body, R"({"code":403,"message":"Admin access required"})");

    GatedRequest admin({middleware::AuthMiddleware(), middleware::AdminMiddleware()}, {"Bearer " + Token("Admin")});
    EXPECT_TRUE(admin.reachedHandler);

    // The role check is case-sensitive: "admin" is not "Admin" and is refused with 403.
    GatedRequest lower({middleware::AuthMiddleware(), middleware::AdminMiddleware()}, {"Bearer " + Token("admin")});
    EXPECT_FALSE(lower.reachedHandler);
    EXPECT_EQ(lower.c.StatusCode(), 403);
}

TEST_F(Gates, AdminGateAloneHasNoRoleToCheck) {
    // Without the authentication gate in front, no role is stored, so the admin gate answers 401
    // instead of 403.
    GatedRequest run({middleware::AdminMiddleware()}, {"Bearer " + Token("Admin")});
    EXPECT_FALSE(run.reachedHandler);
    EXPECT_EQ(run.c.StatusCode(), 401);
    EXPECT_EQ(run.c.Resp().body, R"({"code":401,"message":"Missing user role information"})");
}

TEST(ContextReaders, FallBackWhenAbsentOrOfAnotherType) {
    Context c;
    EXPECT_EQ(middleware::GetUserIDFromContext(c), 0);
    EXPECT_EQ(middleware::GetUserRoleFromContext(c), "");
    // The readers fall back to 0 and "" when a value is stored under another type: the string "11"
    // is not read as an id, and the integer 5 is not read as a role.
    c.Set("user_id", std::string("11"));
    c.Set("user_role", 5);
    EXPECT_EQ(middleware::GetUserIDFromContext(c), 0);
    EXPECT_EQ(middleware::GetUserRoleFromContext(c), "");

    // A role of another type is not "Admin".
    HandlersChain chain{middleware::AdminMiddleware(), [](Context& ctx) { ctx.StatusOnly(299); }};
    c.Reset(&chain);
    c.Next();
    // The 403 also shows that the handler setting 299 never ran.
    EXPECT_EQ(c.StatusCode(), 403);
}

}  // namespace
