// Start-up of the real binary: the banner, a port that is already taken, a
// missing signing key, a database that comes up only after the server (with
// the duplicate-create guard still in force), and --routes beside a database
// that never answers.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "support/database.hpp"
#include "support/http_client.hpp"
#include "support/server.hpp"
#include "utils/jwt.hpp"

namespace {

using namespace testing_support;

// Holds 0.0.0.0:port for the life of the object: connections to it are
// accepted by the system and never answered.
class PortHolder {
  public:
    explicit PortHolder(int port = 8080) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(fd_, 16) == 0;
    }
    ~PortHolder() { close(fd_); }
    bool Bound() const { return bound_; }

  private:
    int fd_ = -1;
    bool bound_ = false;
};

std::string Lines(std::initializer_list<std::string> lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

TEST(Startup, PortAlreadyTakenPrintsTheFailureAndExitsWithFailure) {
    PortHolder holder;
    ASSERT_TRUE(holder.Bound());
    ServerOptions options{DefaultServerEnv(), "", false};
    ServerProcess server(std::move(options));
    auto status = server.Proc().Wait(std::chrono::seconds(60));
    ASSERT_TRUE(status.has_value()) << server.Stderr();
    EXPECT_EQ(*status, 1);
    std::string err = server.Stderr();
    EXPECT_TRUE(err.starts_with("🚀 Starting Work Order Server...\n")) << err;
    std::string addresses =
        Lines({"Server starting on port 8080", "Frontend available at: http://localhost:8080",
               "Summary page: http://localhost:8080/summary", "Kaizen page: http://localhost:8080/kaizen",
               "TechGuide page: http://localhost:8080/techguide", "",
               "Failed to start server: listen tcp :8080: bind: address already in use"});
    EXPECT_NE(err.find(addresses), std::string::npos) << err;
    EXPECT_EQ(server.Stdout(), "");
}

TEST(Startup, MissingSigningKeyRefusesToStart) {
    for (std::string secret : {"", "unset"}) {
        auto env = DefaultServerEnv();
        if (secret == "unset")
            env.erase("JWT_SECRET");
        else
            env["JWT_SECRET"] = secret;
        // Replace the whole environment so an inherited JWT_SECRET cannot leak in.
        Process process;
        process.Start({WO_SERVER_BIN}, std::string(WO_SOURCE_DIR) + "/src/backend", env, true);
        auto status = process.Wait(std::chrono::seconds(30));
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 1) << secret;
        std::string err = process.Stderr();
        EXPECT_EQ(SanitizerReport(err), "") << err;
        EXPECT_EQ(err.find("Starting Work Order Server"), std::string::npos) << err;
        EXPECT_FALSE(err.empty());
        EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
    }
}

// The server gives up on the database after its start-up attempts (about a
// minute), answers the API's database errors meanwhile, and serves the API
// as soon as the database is back, without a restart.
TEST(Startup, ADatabaseThatComesUpAfterTheStartIsUsedWithoutARestart) {
    auto env = DefaultServerEnv();
    TestDatabase::Get().Stop();
    ServerOptions options{env, "", true, std::chrono::milliseconds(150000)};
    std::unique_ptr<ServerProcess> server;
    try {
        server = std::make_unique<ServerProcess>(std::move(options));
    } catch (...) {
        TestDatabase::Get().Start();
        throw;
    }
    EXPECT_NE(server->Stderr().find("Warning: Database connection failed - failed to connect to database after 30"),
              std::string::npos)
        << server->Stderr();
    auto down = Get("/api/members");
    EXPECT_EQ(down.status, 500) << down.body;

    TestDatabase::Get().Start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    HttpResponse up;
    do {
        up = Get("/api/members");
        if (up.status == 200) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(up.status, 200) << up.body;
    auto registered = SendJson("POST", "/api/register", R"({"name":"late","password":"Secret123"})");
    EXPECT_EQ(registered.status, 201) << registered.body;
}

// Whether the database keeps idempotency keys is not decided while it is
// down: a create with a key is then refused, and once the database is back
// the same key sent twice makes one order.
TEST(Startup, TheDuplicateCreateGuardHoldsAfterAStartWithTheDatabaseDown) {
    auto env = DefaultServerEnv();
    env["DB_START_ATTEMPTS"] = "1";
    env["DB_START_PAUSE"] = "0";
    env["DB_CONNECT_TIMEOUT"] = "2";
    TestDatabase::Get().Stop();
    std::unique_ptr<ServerProcess> server;
    try {
        server = std::make_unique<ServerProcess>(ServerOptions{env, ""});
    } catch (...) {
        TestDatabase::Get().Start();
        throw;
    }
    // A token needs no database: the server's key signs it.
    setenv("JWT_SECRET", kTestJwtSecret, 1);
    ASSERT_TRUE(utils::InitJWTSecret());
    auto token = utils::GenerateToken(1, "keeper", "Admin");
    ASSERT_TRUE(token);
    const std::string body =
        R"({"priority":"high","requester":"Ann","location":"Hall 2","device":"Press 4","problem":"Leaks oil"})";
    auto create = [&] {
        return Send({"POST",
                     "/api/workorders",
                     {{"Content-Type", "application/json"},
                      {"Authorization", "Bearer " + *token},
                      {"Idempotency-Key", "c1d2e3f4-once"}},
                     body,
                     true});
    };
    auto down = create();
    EXPECT_EQ(down.status, 500) << down.body;

    TestDatabase::Get().Start();
    TestDatabase::Get().Reset();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Get("/api/members").status != 200 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto first = create();
    auto again = create();
    EXPECT_EQ(first.status, 201) << first.body;
    EXPECT_EQ(again.status, 201) << again.body;
    EXPECT_EQ(again.body, first.body);
    EXPECT_EQ(again.Header("Idempotent-Replayed"), "true");
    EXPECT_EQ(TestDatabase::Get().Query("SELECT COUNT(*) FROM orders").at(0).at(0), "1");
    EXPECT_EQ(server->Stderr().find("idempotency_keys is missing"), std::string::npos) << server->Stderr();
}

// Listing the routes dials no database, so one that accepts connections and
// never answers does not hold it.
TEST(Startup, RoutesAreListedAtOnceBesideADatabaseThatNeverAnswers) {
    constexpr int kSilentPort = 3399;
    PortHolder silent(kSilentPort);
    ASSERT_TRUE(silent.Bound());
    auto env = DefaultServerEnv();
    env["DB_HOST"] = "127.0.0.1";
    env["DB_PORT"] = std::to_string(kSilentPort);
    const auto start = std::chrono::steady_clock::now();
    auto routes = RunCommand({WO_SERVER_BIN, "--routes"}, "", env, std::chrono::seconds(60));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(routes.exitCode, 0) << routes.err;
    EXPECT_NE(routes.out.find("POST /api/workorders\n"), std::string::npos) << routes.out;
    // The database's connect time-out is 10 s: far beyond what listing takes.
    EXPECT_LT(took, std::chrono::seconds(5));
}

}  // namespace
