// The account routes over HTTP against the real server and a real MariaDB:
// registration rules, login, profile, the member list, the authentication
// gate's answers, and the workorder-admin tool.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <boost/json.hpp>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/database.hpp"
#include "support/http_client.hpp"
#include "support/process.hpp"
#include "support/server.hpp"

namespace {

using testing_support::DefaultServerEnv;
using testing_support::HttpResponse;
using testing_support::SendJson;
using testing_support::ServerProcess;
using testing_support::TestDatabase;

// Meets every strength rule: nine bytes with upper case, lower case and digits.
constexpr const char* kPassword = "Secret123";

// One server process serves the whole suite; each test starts from an empty database instead of a
// new server.
class AccountsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        testing_support::ServerOptions options;
        options.env = DefaultServerEnv();
        server_ = std::make_unique<ServerProcess>(options);
    }
    static void TearDownTestSuite() { server_.reset(); }
    // The output sizes at the start let a test search only the lines its own requests produced.
    void SetUp() override {
        db().Reset();
        stdoutStart_ = server_->Stdout().size();
        stderrStart_ = server_->Stderr().size();
    }

    static TestDatabase& db() { return TestDatabase::Get(); }
    static std::string ServerOutput() { return server_->Stdout() + server_->Stderr(); }
    // The server's standard error written since this test began.
    std::string ServerLogSinceStart() const { return server_->Stderr().substr(stderrStart_); }

    // `extra` is raw JSON members spliced before the closing brace: {"name":"a","password":"b"}
    // with "x":1 becomes {"name":"a","password":"b","x":1}.
    static HttpResponse Register(const std::string& name, const std::string& password, const std::string& extra = "") {
        boost::json::object body{{"name", name}, {"password", password}};
        std::string text = boost::json::serialize(body);
        if (!extra.empty()) text.insert(text.size() - 1, "," + extra);
        return SendJson("POST", "/api/register", text);
    }
    static HttpResponse Login(const std::string& name, const std::string& password) {
        return SendJson("POST", "/api/login",
                        boost::json::serialize(boost::json::object{{"name", name}, {"password", password}}));
    }
    // Throws, failing the test, when the answer has no data.token text.
    static std::string TokenOf(const HttpResponse& r) {
        return std::string(boost::json::parse(r.body).at("data").at("token").as_string());
    }
    static HttpResponse Profile(const std::string& authorization) {
        std::vector<std::pair<std::string, std::string>> headers;
        // An empty argument sends no Authorization header at all, which the gate answers
        // differently from a malformed one.
        if (!authorization.empty()) headers.emplace_back("Authorization", authorization);
        return testing_support::Get("/api/profile", headers);
    }

    static std::unique_ptr<ServerProcess> server_;
    size_t stdoutStart_ = 0;
    size_t stderrStart_ = 0;
};

std::unique_ptr<ServerProcess> AccountsTest::server_;

// Key order and the absent "details" must match the server's bytes exactly; the message is
// inserted unescaped, so it must hold no quotes or backslashes.
std::string ErrorBody(int code, const std::string& message) {
    return "{\"code\":" + std::to_string(code) + ",\"message\":\"" + message + "\"}";
}

// ---- registration ----

TEST_F(AccountsTest, RegistrationRulesAnswerInOrderAndNothingBrokenIsStored) {
    const std::string nameRule = ErrorBody(400, "Username must be between 3 and 50 characters");
    const std::string passwordRule =
        ErrorBody(400, "Password must be at least 8 characters with uppercase, lowercase, and digits");
    // In UTF-8 é takes two bytes; the 26-letter name is refused though it has fewer than 50
    // letters, so the 50 limit counts bytes.
    const std::string e2 = "\u00e9";  // two bytes
    std::string e25, e26;
    for (int i = 0; i < 25; ++i) e25 += e2;
    e26 = e25 + e2;
    struct Case {
        std::string body;
        int status;
        std::string answer;    // exact body for refusals
        std::string storedAs;  // name stored for successes
    };
    // Cases run in order against one database, so later "pat" refusals do not collide with the
    // "pat" that succeeds near the end.
    const Case cases[] = {
        {"{}", 400, nameRule, ""},  // the name is checked before the password
        {"null", 400, nameRule, ""},
        {R"({"name":"  ab  ","password":"Secret123"})", 400, nameRule, ""},
        {R"({"name":"  abc  ","password":"Secret123"})", 201, "", "abc"},
        {R"({"name":"\u3000kim\u00a0","password":"Secret123"})", 201, "", "kim"},
        {"{\"name\":\"" + std::string(50, 'n') + "\",\"password\":\"Secret123\"}", 201, "", std::string(50, 'n')},
        {"{\"name\":\"" + std::string(51, 'n') + "\",\"password\":\"Secret123\"}", 400, nameRule, ""},
        {"{\"name\":\"" + e25 + "\",\"password\":\"Secret123\"}", 201, "", e25},       // 25 letters, 50 bytes
        {"{\"name\":\"" + e26 + "\",\"password\":\"Secret123\"}", 400, nameRule, ""},  // 26 letters, 52 bytes
        {R"({"name":"pat"})", 400, ErrorBody(400, "Password is required"), ""},
        {R"({"name":"pat","password":""})", 400, ErrorBody(400, "Password is required"), ""},
        {R"({"name":"pat","password":"Abcde12"})", 400, passwordRule, ""},        // 7 bytes
        {R"({"name":"pat","password":"abcdef12"})", 400, passwordRule, ""},       // no upper-case
        {R"({"name":"pat","password":"ABCDEF12"})", 400, passwordRule, ""},       // no lower-case
        {R"({"name":"pat","password":"Abcdefgh"})", 400, passwordRule, ""},       // no digit
        {R"({"name":"pat","password":"\u00c9bcdef12"})", 400, passwordRule, ""},  // É is not A-Z
        {R"({"name":"pat","password":" Abcdef1"})", 201, "", "pat"},              // 8 bytes, never trimmed
        {"{\"name\":\"max72\",\"password\":\"Ab1" + std::string(69, 'x') + "\"}", 201, "", "max72"},
        {"{\"name\":\"max73\",\"password\":\"Ab1" + std::string(70, 'x') + "\"}", 400,
         ErrorBody(400, "Password must be at most 72 bytes"), ""},
        // Strength is judged first.
        {"{\"name\":\"weak73\",\"password\":\"" + std::string(73, 'x') + "\"}", 400, passwordRule, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto r = SendJson("POST", "/api/register", c.body);
        ASSERT_EQ(r.status, c.status) << r.body;
        EXPECT_EQ(r.Header("Content-Type"), "application/json; charset=utf-8");
        // Refusals are compared byte for byte; successes are checked by the stored name instead,
        // since the body holds a token that changes.
        if (c.status != 201) {
            EXPECT_EQ(r.body, c.answer);
            continue;
        }
        auto member = boost::json::parse(r.body).at("data").at("member");
        EXPECT_EQ(member.at("name").as_string(), c.storedAs);
        // Exactly one row carries the trimmed name; the name goes into the SQL text unescaped, so
        // cases avoid quotes.
        EXPECT_EQ(db().Query("SELECT COUNT(*) FROM members WHERE Name = '" + c.storedAs + "'")[0][0], "1");
    }
    // Six successes in the table (abc, kim, 50 n, 25 é, pat, max72); no refused case may have left
    // a row.
    EXPECT_EQ(db().Query("SELECT COUNT(*) FROM members")[0][0], "6");
}

TEST_F(AccountsTest, MalformedRegistrationBodiesAnswerWithTheDecoderText) {
    // An empty body is a decoder error whose details are "EOF", not a validation failure.
    auto empty = SendJson("POST", "/api/register", "");
    EXPECT_EQ(empty.status, 400);
    EXPECT_EQ(empty.body, R"({"code":400,"message":"Invalid request payload","details":"EOF"})");

    const std::pair<std::string, std::string> cases[] = {
        {"[]", "cannot decode array into Member: expected an object"},
        {R"({"name":5,"password":"Secret123"})", "cannot decode number 5 into Member.name: expected a string"},
        {R"({"name":"bob","password":"Secr)", "unexpected EOF"},
        {R"({"name":"bob","password":["Secret123"]})", "cannot decode array into Member.password: expected a string"},
        {"\"text\"", "cannot decode string into Member: expected an object"},
    };
    for (const auto& [body, details] : cases) {
        SCOPED_TRACE(body);
        auto r = SendJson("POST", "/api/register", body);
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(r.body, boost::json::serialize(boost::json::object{
                              {"code", 400}, {"message", "Invalid request payload"}, {"details", details}}));
    }
    // No malformed body may store a member.
    EXPECT_EQ(db().Query("SELECT COUNT(*) FROM members")[0][0], "0");
}

TEST_F(AccountsTest, RegistrationStoresAnOperatorOnStandbyAndAnswersItsShape) {
    // The extra role, status and id are ignored and the defaults stored, while avatar is kept as
    // sent.
    auto r = Register("alice", kPassword, R"("role":"Admin","status":"onjob","avatar":"cat.png","id":99)");
    ASSERT_EQ(r.status, 201) << r.body;
    const std::string token = TokenOf(r);
    EXPECT_EQ(r.body, R"({"data":{"member":{"id":1,"name":"alice","role":"Operator","status":"standby"},"token":")" +
                          token + R"("},"message":"Registration successful"})");

    auto rows = db().Query("SELECT ID, Name, Password, Role, Status, Avatar FROM members");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], "1");
    EXPECT_EQ(rows[0][1], "alice");
    // A "$2a$10$" prefix and 60 characters is the shape of a cost-10 bcrypt hash.
    EXPECT_TRUE(rows[0][2].starts_with("$2a$10$")) << "stored password is not a cost-10 bcrypt hash";
    EXPECT_EQ(rows[0][2].size(), 60u);
    EXPECT_EQ(rows[0][3], "Operator");
    EXPECT_EQ(rows[0][4], "standby");
    EXPECT_EQ(rows[0][5], "cat.png");

    // The token identifies the new member.
    auto profile = Profile("Bearer " + token);
    EXPECT_EQ(profile.status, 200);
    EXPECT_EQ(profile.body, R"({"id":1,"name":"alice","role":"Operator","status":"standby","avatar":"cat.png"})");
}

TEST_F(AccountsTest, ATakenNameIsRefusedWithConflict) {
    ASSERT_EQ(Register("alice", kPassword).status, 201);
    // The name is trimmed before the uniqueness check, so " alice " collides with "alice".
    auto again = Register(" alice ", "Other1234");
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(again.body, ErrorBody(409, "Username already exists"));
    EXPECT_EQ(db().Query("SELECT COUNT(*) FROM members")[0][0], "1");
}

// ---- login ----

TEST_F(AccountsTest, LoginByTrimmedNameAnswersTheFullMemberWithoutPassword) {
    ASSERT_EQ(Register("alice", kPassword, R"("avatar":"a<b>&c")").status, 201);
    // Tab and no-break space are trimmed as well as plain blanks.
    auto r = Login(" \talice\u00a0", kPassword);
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string token = TokenOf(r);
    EXPECT_EQ(
        r.body,
        R"({"data":{"member":{"id":1,"name":"alice","role":"Operator","status":"standby","avatar":"a\u003cb\u003e\u0026c"},"token":")" +
            token + R"("},"message":"Login successful"})");
    EXPECT_EQ(Profile("Bearer " + token).status, 200);
}

TEST_F(AccountsTest, UnknownNameAndWrongPasswordShareOneAnswer) {
    ASSERT_EQ(Register("alice", kPassword).status, 201);
    const std::string refused = ErrorBody(401, "Invalid username or password");
    // Unknown name, one-digit change, lower case and a trailing blank all get the same body, so
    // the answer does not show which part was wrong.
    for (auto [name, password] : {std::pair{"nobody", kPassword}, std::pair{"alice", "Secret124"},
                                  std::pair{"alice", "secret123"}, std::pair{"alice", "Secret123 "}}) {
        SCOPED_TRACE(std::string(name) + " / " + password);
        auto r = Login(name, password);
        EXPECT_EQ(r.status, 401);
        EXPECT_EQ(r.body, refused);
    }
}

TEST_F(AccountsTest, LoginBodyChecksComeBeforeTheLookup) {
    const std::string payload = "Invalid request payload";
    // When both fields fail, the details carry both lines joined by a newline, escaped as \n in
    // the JSON.
    const std::string nameLine =
        "Key: 'LoginRequest.Name' Error:Field validation for 'Name' failed on the 'required' tag";
    const std::string passwordLine =
        "Key: 'LoginRequest.Password' Error:Field validation for 'Password' failed on the 'required' tag";
    struct Case {
        std::string body;
        std::string answer;
    };
    // A blank-only name passes the required check and is refused only after trimming, with its own
    // message.
    const Case cases[] = {
        {"", R"({"code":400,"message":"Invalid request payload","details":"EOF"})"},
        {R"({"name":"alice"})",
         R"({"code":400,"message":"Invalid request payload","details":")" + passwordLine + "\"}"},
        {R"({"name":"","password":""})",
         R"({"code":400,"message":"Invalid request payload","details":")" + nameLine + "\\n" + passwordLine + "\"}"},
        {R"({"name":"   ","password":"x"})", ErrorBody(400, "Username and password are required")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto r = SendJson("POST", "/api/login", c.body);
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(r.body, c.answer);
    }
}

// ---- profile and the authentication gate ----

TEST_F(AccountsTest, ProfileOfARemovedMemberIsNotFoundWhileTheTokenStillPasses) {
    auto r = Register("alice", kPassword);
    ASSERT_EQ(r.status, 201);
    // Removing the row leaves the token valid: the gate does not look the member up, only the
    // profile handler does.
    db().Exec("DELETE FROM members");
    auto profile = Profile("Bearer " + TokenOf(r));
    EXPECT_EQ(profile.status, 404);
    EXPECT_EQ(profile.body, ErrorBody(404, "User not found"));
}

// Unpadded base64url: "M" (0x4D, 01001101) gives 010011 = 19 = 'T', then the two leftover bits 01
// padded to 010000 = 16 = 'Q', so "TQ".
std::string Base64Url(const std::string& bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    unsigned value = 0;
    int bits = 0;
    for (unsigned char ch : bytes) {
        value = (value << 8) | ch;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += kAlphabet[(value >> bits) & 0x3f];
        }
    }
    // Leftover bits are shifted up to a full six-bit digit; no '=' padding is added.
    if (bits > 0) out += kAlphabet[(value << (6 - bits)) & 0x3f];
    return out;
}

// An HS256 token for member 1 signed with `secret`, expiring at `exp`.
std::string HandMadeToken(const std::string& secret, int64_t exp) {
    // The payload carries no iat, so the server must accept a token it did not issue itself.
    std::string signingInput =
        Base64Url(R"({"alg":"HS256","typ":"JWT"})") + "." +
        Base64Url(R"({"id":1,"name":"alice","role":"Operator","exp":)" + std::to_string(exp) + "}");
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned macLen = 0;
    // OpenSSL's HMAC writes at most EVP_MAX_MD_SIZE bytes; macLen reports 32 for SHA-256.
    HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
         reinterpret_cast<const unsigned char*>(signingInput.data()), signingInput.size(), mac, &macLen);
    return signingInput + "." + Base64Url(std::string(reinterpret_cast<char*>(mac), macLen));
}

TEST_F(AccountsTest, AuthenticationGateRefusesWithItsThreeAnswers) {
    auto registered = Register("alice", kPassword);
    ASSERT_EQ(registered.status, 201);
    const std::string token = TokenOf(registered);
    // Whole seconds since the epoch, the unit of the exp claim.
    const int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const std::string missing = ErrorBody(401, "Missing authorization header");
    const std::string format = ErrorBody(401, "Invalid authorization header format");
    const std::string invalid = ErrorBody(401, "Invalid or expired token");
    struct Case {
        std::string header;  // empty: no header at all
        std::string answer;
    };
    // Each case expects 401; only the body tells which of the three checks refused it.
    const Case cases[] = {
        {"", missing},
        {"bearer " + token, format},
        {"BEARER " + token, format},
        {"Bearer  " + token, format},  // two blanks give three parts
        {"Bearer\t" + token, format},  // a tab is not a separator
        {"Bearer", format},
        {"Bearer ", format},  // the trailing blank is removed before the gate sees it
        {"Basic " + token, format},
        {"Bearer " + token.substr(0, 10) + " " + token.substr(10), format},
        {"Bearer not.a.token", invalid},
        {"Bearer " + token + "x", invalid},
        {"Bearer " + HandMadeToken(testing_support::kTestJwtSecret, now - 1), invalid},  // expired
        {"Bearer " + HandMadeToken("another-secret", now + 3600), invalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        auto r = Profile(c.header);
        EXPECT_EQ(r.status, 401);
        EXPECT_EQ(r.body, c.answer);
    }
    // The hand-made token is accepted once it is signed with the server's key and not expired.
    EXPECT_EQ(Profile("Bearer " + HandMadeToken(testing_support::kTestJwtSecret, now + 3600)).status, 200);
}

// ---- member list ----

TEST_F(AccountsTest, MemberListIsPublicWithoutPasswordsAndNullWhenEmpty) {
    // An empty member list encodes as JSON null, not [].
    auto empty = testing_support::Get("/api/members");
    EXPECT_EQ(empty.status, 200);
    EXPECT_EQ(empty.body, "null");

    ASSERT_EQ(Register("alice", kPassword, R"("avatar":"a.png")").status, 201);
    ASSERT_EQ(Register("bob", kPassword).status, 201);
    auto list = testing_support::Get("/api/members");
    EXPECT_EQ(list.status, 200);
    // A member stored without an avatar comes back with an empty text, not a missing key.
    EXPECT_EQ(list.body, R"([{"id":1,"name":"alice","role":"Operator","status":"standby","avatar":"a.png"},)"
                         R"({"id":2,"name":"bob","role":"Operator","status":"standby","avatar":""}])");
}

TEST_F(AccountsTest, AMemberRowWithNullIsAFailureNotASilentGap) {
    ASSERT_EQ(Register("alice", kPassword).status, 201);
    // A NULL avatar cannot be read into a text, which turns the whole list into a 500.
    db().Exec("UPDATE members SET Avatar = NULL");
    auto list = testing_support::Get("/api/members");
    EXPECT_EQ(list.status, 500);
    EXPECT_EQ(list.body, ErrorBody(500, "Failed to retrieve members"));
    const std::string log = ServerLogSinceStart();
    const std::string cause =
        "sql: Scan error on column index 4, name \"Avatar\": converting NULL to string is unsupported\n";
    // The repository's own line and the handler's [ERROR] line must both appear, with the same
    // cause text, the repository's first.
    const size_t scan = log.find(" Error scanning member row: " + cause);
    const size_t failed = log.find(" [ERROR] Failed to retrieve members: " + cause);
    EXPECT_NE(scan, std::string::npos) << log;
    EXPECT_NE(failed, std::string::npos) << log;
    EXPECT_LT(scan, failed) << "the repository's line comes first";
}

// ---- secrets stay out of the logs ----

TEST_F(AccountsTest, NoPasswordHashOrTokenReachesTheLogs) {
    auto registered = Register("alice", "Unique9Secret");
    ASSERT_EQ(registered.status, 201);
    auto login = Login("alice", "Unique9Secret");
    ASSERT_EQ(login.status, 200);
    Login("alice", "Wrong9Secret");
    // The refused 83-byte password must stay out of the logs too, even though nothing is stored.
    Register("toolong", "Ab1" + std::string(80, 'q'));  // refused as too long
    ASSERT_EQ(Profile("Bearer " + TokenOf(login)).status, 200);

    // The stored hash is itself one of the secrets searched for below.
    const std::string hash = db().Query("SELECT Password FROM members WHERE Name = 'alice'")[0][0];
    // The profile request's log line is written after its answer: wait for
    // it, so the last request's line is searched too.
    server_->StdoutSince(stdoutStart_, "\"/api/profile\"");
    // Both standard output and standard error are searched.
    const std::string logs = ServerOutput();
    for (const std::string& secret : {std::string("Unique9Secret"), std::string("Wrong9Secret"), std::string(80, 'q'),
                                      hash, TokenOf(registered), TokenOf(login)})
        EXPECT_EQ(logs.find(secret), std::string::npos) << "a secret reached the logs";
}

// ---- the workorder-admin tool ----

testing_support::CommandResult RunAdmin(const std::vector<std::string>& args, const std::string& input,
                                        std::map<std::string, std::string> envOverrides = {}) {
    // Overrides replace single keys of the database environment, as DB_PORT does for the
    // unreachable-database case.
    auto env = TestDatabase::Get().Env();
    for (auto& [k, v] : envOverrides) env[k] = v;
    // WO_ADMIN_BIN is the tool's path, set outside this file.
    std::vector<std::string> argv{WO_ADMIN_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return testing_support::RunCommand(argv, input, env);
}

// Inverse of Base64Url: "TQ" gives 19 then 16, value 1232 with 12 bits, so one byte (1232 >> 4) &
// 0xff = 77 = 'M'; '_' and any unlisted character count as 63.
std::string Base64UrlDecode(std::string_view text) {
    std::string out;
    unsigned value = 0;
    int bits = 0;
    for (char ch : text) {
        int digit = ch >= 'A' && ch <= 'Z'   ? ch - 'A'
                    : ch >= 'a' && ch <= 'z' ? ch - 'a' + 26
                    : ch >= '0' && ch <= '9' ? ch - '0' + 52
                    : ch == '-'              ? 62
                                             : 63;
        value = (value << 6) | static_cast<unsigned>(digit);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((value >> bits) & 0xff);
        }
    }
    return out;
}

TEST_F(AccountsTest, AdminToolCreatesAnAdminWhoLogsInAndPassesTheAdminGate) {
    // The name is trimmed as in registration; the password is read as one line from standard
    // input.
    auto created = RunAdmin({"create-admin", "  chief "}, "Chief1234\n");
    ASSERT_EQ(created.exitCode, 0) << created.err;
    EXPECT_EQ(created.err, "");
    EXPECT_EQ(created.out, "Created Admin member \"chief\" with id 1\n");

    auto rows = db().Query("SELECT Name, Password, Role, Status, Avatar FROM members");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], "chief");
    EXPECT_TRUE(rows[0][1].starts_with("$2a$10$"));
    EXPECT_EQ(rows[0][2], "Admin");
    EXPECT_EQ(rows[0][3], "standby");
    EXPECT_EQ(rows[0][4], "");
    // The tool's output must not show the stored hash.
    EXPECT_EQ(created.out.find(rows[0][1]), std::string::npos);

    auto login = Login("chief", "Chief1234");
    ASSERT_EQ(login.status, 200) << login.body;
    const std::string token = TokenOf(login);
    auto payload =
        boost::json::parse(Base64UrlDecode(token.substr(token.find('.') + 1, token.rfind('.') - token.find('.') - 1)));
    EXPECT_EQ(payload.at("role"), "Admin");
    EXPECT_EQ(payload.at("name"), "chief");

    // The Admin gate on order deletion lets the Admin through and stops an Operator.
    auto operatorToken = TokenOf(Register("worker", kPassword));
    // The order id need not exist: the Operator is stopped at the gate with 403, while the Admin
    // passes and is answered 200.
    auto asOperator = SendJson("DELETE", "/api/workorders/12345", "", operatorToken);
    EXPECT_EQ(asOperator.status, 403);
    EXPECT_EQ(asOperator.body, ErrorBody(403, "Admin access required"));
    auto asAdmin = SendJson("DELETE", "/api/workorders/12345", "", token);
    EXPECT_EQ(asAdmin.status, 200) << asAdmin.body;
}

TEST_F(AccountsTest, AdminToolRefusesWithOneLineAndStoresNothing) {
    ASSERT_EQ(Register("alice", kPassword).status, 201);
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::map<std::string, std::string> env;
        int exitCode;
        std::string errStart;  // the one line on standard error begins so
    };
    // Each case fails before anything is stored; usage errors exit with 2, the other refusals with
    // 1.
    const Case cases[] = {
        {{"create-admin", "alice"}, "Chief1234\n", {}, 1, "workorder-admin: Username already exists"},
        {{"create-admin", "ALICE"}, "Chief1234\n", {}, 1, "workorder-admin: Username already exists"},
        {{"create-admin", " ab "},
         "Chief1234\n",
         {},
         1,
         "workorder-admin: Username must be between 3 and 50 characters"},
        {{"create-admin", "chief"}, "", {}, 1, "workorder-admin: Password is required"},
        {{"create-admin", "chief"},
         "chief1234\n",
         {},
         1,
         "workorder-admin: Password must be at least 8 characters with uppercase, lowercase, and digits"},
        {{"create-admin", "chief"},
         "Ab1" + std::string(70, 'z') + "\n",
         {},
         1,
         "workorder-admin: Password must be at most 72 bytes"},
        {{"create-admin", "chief"},
         "Chief1234\n",
         {{"DB_PORT", "1"}},
         1,
         "workorder-admin: cannot reach the database: "},
        {{"create-admin"}, "Chief1234\n", {}, 2, "usage: workorder-admin create-admin NAME"},
        {{"make-admin", "chief"}, "Chief1234\n", {}, 2, "usage: workorder-admin create-admin NAME"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back() + " / " + c.errStart);
        auto r = RunAdmin(c.args, c.input, c.env);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_TRUE(r.err.starts_with(c.errStart)) << r.err;
        // Exactly one newline: the refusal is a single line on standard error.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.out, "");
        // The password is the first input line; it must not be echoed in the error.
        std::string password = c.input.substr(0, c.input.find('\n'));
        if (!password.empty()) {
            EXPECT_EQ(r.err.find(password), std::string::npos);
        }
    }
    // Only the "alice" registered at the start remains.
    EXPECT_EQ(db().Query("SELECT COUNT(*) FROM members")[0][0], "1");
}

}  // namespace
