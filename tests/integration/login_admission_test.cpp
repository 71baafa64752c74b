// Password hashing admits what its threads finish within HASH_MAX_WAIT, with
// clients taking turns, so ordinary bursts are served and a flood from one
// address does not shut out another; the login throttle counts the client
// behind trusted proxies by the nearest address they did not write, counts a
// name however the database spells it, and does not let guesses from other
// addresses lock a name's owner out before the overall limit.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <boost/json.hpp>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/database.hpp"
#include "support/http_client.hpp"
#include "support/server.hpp"

namespace {

using namespace testing_support;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kPassword = "Secret123";

std::unique_ptr<ServerProcess> StartServer(const std::map<std::string, std::string>& settings = {}) {
    auto env = DefaultServerEnv();
    for (const auto& [k, v] : settings) env[k] = v;
    return std::make_unique<ServerProcess>(ServerOptions{env, ""});
}

HttpResponse PostJson(const std::string& path, const boost::json::object& body, const std::string& forwardedFor) {
    HttpRequest req{"POST", path, {{"Content-Type", "application/json"}}, boost::json::serialize(body), true};
    if (!forwardedFor.empty()) req.headers.emplace_back("X-Forwarded-For", forwardedFor);
    return Send(req);
}

HttpResponse Register(const std::string& name, const std::string& password = kPassword,
                      const std::string& forwardedFor = "") {
    return PostJson("/api/register", {{"name", name}, {"password", password}}, forwardedFor);
}

HttpResponse Login(const std::string& name, const std::string& password, const std::string& forwardedFor = "") {
    return PostJson("/api/login", {{"name", name}, {"password", password}}, forwardedFor);
}

std::string Message(const HttpResponse& r) {
    auto parsed = boost::json::parse(r.body);
    return std::string(parsed.at("message").as_string());
}

// Runs n copies of job at once and returns their answers.
std::vector<HttpResponse> AllAtOnce(int n, const std::function<HttpResponse(int)>& job) {
    std::vector<HttpResponse> answers(static_cast<size_t>(n));
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
        threads.emplace_back([&, i] {
            while (!go) std::this_thread::yield();
            answers[static_cast<size_t>(i)] = job(i);
        });
    go = true;
    for (auto& t : threads) t.join();
    return answers;
}

std::vector<int> Statuses(const std::vector<HttpResponse>& answers) {
    std::vector<int> out;
    for (const auto& a : answers) out.push_back(a.status);
    std::sort(out.begin(), out.end());
    return out;
}

class LoginAdmissionTest : public ::testing::Test {
  protected:
    void SetUp() override { TestDatabase::Get().Reset(); }
};

// ---- hashing admission ----

TEST_F(LoginAdmissionTest, ABurstOfRegistrationsIsServedWhole) {
    auto server = StartServer();
    auto answers = AllAtOnce(16, [](int i) { return Register("crew" + std::to_string(i)); });
    EXPECT_EQ(Statuses(answers), std::vector<int>(16, 201));
    EXPECT_EQ(TestDatabase::Get().Query("SELECT COUNT(*) FROM members").at(0).at(0), "16");
}

TEST_F(LoginAdmissionTest, RegistrationsOfOneNameAtOnceMakeOneMember) {
    auto server = StartServer();
    auto answers = AllAtOnce(8, [](int) { return Register("same-name"); });
    std::vector<int> expected(7, 409);
    expected.insert(expected.begin(), 201);
    EXPECT_EQ(Statuses(answers), expected);
    for (const auto& a : answers) {
        if (a.status == 409) {
            EXPECT_EQ(Message(a), "Username already exists");
        }
    }
    EXPECT_EQ(TestDatabase::Get().Query("SELECT COUNT(*) FROM members").at(0).at(0), "1");
}

// One hashing thread and 64 connections of wrong guesses from one address:
// the flood is partly refused, and another address's login still gets its
// turn within the wait.
TEST_F(LoginAdmissionTest, AFloodFromOneAddressDoesNotKeepAnotherAddressFromLoggingIn) {
    auto server = StartServer({{"HASH_THREADS", "1"},
                               {"HASH_MAX_WAIT", "2s"},
                               {"LOGIN_THROTTLE_PER_ADDRESS", "0"},
                               {"LOGIN_THROTTLE_PER_NAME", "0"},
                               {"LOGIN_THROTTLE_PER_NAME_TOTAL", "0"}});
    ASSERT_EQ(Register("flooded").status, 201);
    ASSERT_EQ(Register("worker").status, 201);

    std::atomic<bool> stop{false};
    std::atomic<int> refused{0};
    std::atomic<int> unexpected{0};
    std::vector<std::thread> flood;
    for (int i = 0; i < 64; ++i)
        flood.emplace_back([&] {
            while (!stop) {
                auto r = Login("flooded", "Wrong-password1", "10.1.1.1");
                if (r.status == 503) {
                    ++refused;
                    if (r.Header("Retry-After") != "2") ++unexpected;
                } else if (r.status != 401) {
                    ++unexpected;
                }
            }
        });
    std::this_thread::sleep_for(1s);
    std::vector<int> statuses;
    std::vector<double> seconds;
    for (int i = 0; i < 5; ++i) {
        auto start = Clock::now();
        statuses.push_back(Login("worker", kPassword, "10.2.2.2").status);
        seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    stop = true;
    for (auto& t : flood) t.join();

    EXPECT_EQ(statuses, std::vector<int>(5, 200));
    EXPECT_GT(refused.load(), 0) << "the flood never filled the places";
    EXPECT_EQ(unexpected.load(), 0);
    // Not a condition (machines vary): how long the other address waited.
    std::cout << "[ measure  ] other address's logins during the flood took";
    for (double s : seconds) std::cout << " " << s << " s";
    std::cout << std::endl;
}

// ---- the login throttle ----

// Behind the trusted proxy (the test client's loopback), the client writes
// the leftmost entries; the proxy appends the address it saw.
TEST_F(LoginAdmissionTest, BehindAProxyTheThrottleCountsTheAddressTheProxySaw) {
    auto server = StartServer({{"LOGIN_THROTTLE_PER_ADDRESS", "3"}, {"TRUSTED_PROXIES", "127.0.0.1,10.9.0.0/16"}});
    ASSERT_EQ(Register("victim").status, 201);
    for (int i = 0; i < 3; ++i) {
        const std::string forged = "198.51.100." + std::to_string(i);
        EXPECT_EQ(Login("victim", "Wrong-password1", forged + ", 203.0.113.7, 10.9.0.1").status, 401) << i;
    }
    // Another forged leftmost entry, two header lines: still 203.0.113.7.
    HttpRequest req{"POST",
                    "/api/login",
                    {{"Content-Type", "application/json"},
                     {"X-Forwarded-For", "198.51.100.99"},
                     {"X-Forwarded-For", "203.0.113.7, 10.9.0.1"}},
                    R"({"name":"victim","password":"Secret123"})",
                    true};
    auto refused = Send(req);
    EXPECT_EQ(refused.status, 429) << refused.body;
    EXPECT_EQ(Message(refused), "Too many failed login attempts, please try again later");
    EXPECT_FALSE(refused.Header("Retry-After").empty());
    // The proxy's other clients are not held to that count.
    EXPECT_EQ(Login("victim", kPassword, "203.0.113.8, 10.9.0.1").status, 200);
}

TEST_F(LoginAdmissionTest, SpellingsOfANameThatTheDatabaseTakesAsOneShareOneCount) {
    auto server = StartServer({{"LOGIN_THROTTLE_PER_NAME", "3"}});
    ASSERT_EQ(Register("Zoë").status, 201);
    struct Case {
        std::vector<std::string> guesses;  // wrong passwords under these spellings
        std::string then;                  // the right password under this one
    };
    const Case cases[] = {
        {{"zoe", "ZOE", "Zoë"}, "ZOË"},
        // Full-width letters, and a name that is no member's.
        {{"ＺＯＥ", "zoë", "ZoE"}, "zoe"},
        {{"Ghost", "ghost", "GHÖST"}, "ghöst"},
    };
    int address = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.then);
        const std::string from = "10.3.0." + std::to_string(++address);
        for (const auto& name : c.guesses) EXPECT_EQ(Login(name, "Wrong-password1", from).status, 401) << name;
        auto r = Login(c.then, kPassword, from);
        EXPECT_EQ(r.status, 429) << r.body;
    }
}

TEST_F(LoginAdmissionTest, GuessesFromOtherAddressesLockTheOwnerOutOnlyAtTheOverallLimit) {
    auto server = StartServer({{"LOGIN_THROTTLE_PER_NAME", "3"}, {"LOGIN_THROTTLE_PER_NAME_TOTAL", "7"}});
    ASSERT_EQ(Register("owner").status, 201);
    for (int from = 1; from <= 2; ++from)
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(Login("owner", "Wrong-password1", "10.4.0." + std::to_string(from)).status, 401);
    // Each guessing address is held to its own count...
    EXPECT_EQ(Login("owner", kPassword, "10.4.0.1").status, 429);
    // ...while the owner elsewhere still gets in.
    EXPECT_EQ(Login("owner", kPassword, "10.4.0.9").status, 200);
    EXPECT_EQ(Login("owner", "Wrong-password1", "10.4.0.3").status, 401);
    // Seven failures from all addresses: now the name is held everywhere.
    EXPECT_EQ(Login("owner", kPassword, "10.4.0.9").status, 429);
}

// ---- small input faults ----

TEST_F(LoginAdmissionTest, APasswordWithANulCharacterIsTheClientsMistake) {
    auto server = StartServer();
    auto r = Register("nul-user", std::string("Secret123\0tail", 14));
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(Message(r), "Password must not contain a NUL character");
    EXPECT_EQ(TestDatabase::Get().Query("SELECT COUNT(*) FROM members").at(0).at(0), "0");
    EXPECT_EQ(server->Stderr().find("[ERROR]"), std::string::npos) << server->Stderr();
}

}  // namespace
