// The account handlers when the database cannot be used: with no handle at
// all, and with a handle closed after failed connection attempts, they answer
// as for any other database failure. Each controller is built over its own
// repository; the process-wide handle is never set.

#include "controllers/user_controller.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/clock.hpp"
#include "platform/http/context.hpp"
#include "platform/sql/sql.hpp"
#include "repository/member_repository.hpp"

namespace {

using controllers::UserController;
using platform::http::Context;
using Handler = void (UserController::*)(Context&) const;
using namespace std::chrono_literals;

// Builds a controller over the given repository, with fixed PasswordHasher arguments, default
// throttle limits and no trusted proxies. Only the repository varies between tests.
std::shared_ptr<UserController> NewUsers(std::shared_ptr<repository::MemberRepository> repo) {
    auto clock = platform::NewSteadyClock();
    return controllers::NewUserController(
        std::move(repo), std::make_shared<controllers::PasswordHasher>(1, 4, 2s),
        std::make_shared<controllers::LoginThrottle>(controllers::ThrottleLimits{}, clock),
        platform::http::TrustedProxies());
}

struct Answer {
    int status;
    std::string body;
};

// Runs one handler on a fresh Context and returns the status and body it wrote. withUser stores
// user_id as int64 1, as a signed-in caller would have it.
Answer Call(const UserController& users, Handler handler, const std::string& body, bool withUser = false) {
    Context c;
    c.MutableReq().body = body;
    if (withUser) c.Set("user_id", int64_t{1});
    (users.*handler)(c);
    return {c.StatusCode(), c.Resp().body};
}

class UnusableDatabase : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        std::shared_ptr<platform::sql::DB> handle;
        // True opens a handle, which only parses, so nothing needs to listen on port 1, then
        // closes it before use. False leaves the handle null.
        if (GetParam()) {
            auto db = platform::sql::DB::Open("u:p@tcp(127.0.0.1:1)/dbwoit?charset=utf8mb4&parseTime=True&loc=Local");
            ASSERT_TRUE(db.has_value());
            ASSERT_TRUE((*db)->Close().has_value());
            handle = *db;
        }
        // The repository receives the null or closed handle directly.
        users = NewUsers(repository::NewMemberRepository(handle, platform::NewSteadyClock()));
    }

    std::shared_ptr<UserController> users;
};

TEST_P(UnusableDatabase, HandlersAnswerAsForAFailedQuery) {
    auto reg = Call(*users, &UserController::Register, R"({"name":"alice","password":"Secret123"})");
    EXPECT_EQ(reg.status, 500);
    EXPECT_EQ(reg.body, R"({"code":500,"message":"Failed to create member"})");

    auto login = Call(*users, &UserController::Login, R"({"name":"alice","password":"Secret123"})");
    // Login answers a database failure the same way as wrong credentials, with 401 rather than
    // 500.
    EXPECT_EQ(login.status, 401);
    EXPECT_EQ(login.body, R"({"code":401,"message":"Invalid username or password"})");

    auto profile = Call(*users, &UserController::GetProfile, "", true);
    // A lookup that cannot reach the database reads as no such user, 404.
    EXPECT_EQ(profile.status, 404);
    EXPECT_EQ(profile.body, R"({"code":404,"message":"User not found"})");

    auto members = Call(*users, &UserController::GetMembersHandler, "");
    EXPECT_EQ(members.status, 500);
    EXPECT_EQ(members.body, R"({"code":500,"message":"Failed to retrieve members"})");

    // Validation still answers first.
    auto weak = Call(*users, &UserController::Register, R"({"name":"alice","password":"weak"})");
    // The 400 shows that the password check is not hidden behind the database failure, for both
    // handle kinds.
    EXPECT_EQ(weak.status, 400);
}

// The name generator turns the bool parameter into Closed or Absent in the test names.
INSTANTIATE_TEST_SUITE_P(NoHandleAndClosedHandle, UnusableDatabase, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Closed" : "Absent"; });

TEST(GetProfile, ReadsTheCallerFromTheContext) {
    // A null handle is enough here, because both answers below are 401s about the caller, not the
    // repository's 404.
    auto users = NewUsers(repository::NewMemberRepository(nullptr, platform::NewSteadyClock()));
    Context missing;
    users->GetProfile(missing);
    EXPECT_EQ(missing.StatusCode(), 401);
    EXPECT_EQ(missing.Resp().body, R"({"code":401,"message":"User information not found"})");

    Context wrongKind;
    // A user_id stored as a string instead of int64 is refused with its own message, apart from
    // the missing case.
    wrongKind.Set("user_id", std::string("1"));
    users->GetProfile(wrongKind);
    EXPECT_EQ(wrongKind.StatusCode(), 401);
    EXPECT_EQ(wrongKind.Resp().body, R"({"code":401,"message":"Invalid user information"})");
}

}  // namespace
