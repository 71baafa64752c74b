// Start-up of the real binary: the banner, a port that is already taken, a
// missing signing key, and a database that comes up only after the server.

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

namespace {

using namespace testing_support;

// Holds 0.0.0.0:8080 for the life of the object.
class PortHolder {
  public:
    PortHolder() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(8080);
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

}  // namespace
