// Start-up of the real binary: the banner, a port that is already taken, and
// a missing signing key.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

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

TEST(Startup, PortAlreadyTakenPrintsTheFailureAndExitsWithZero) {
    PortHolder holder;
    ASSERT_TRUE(holder.Bound());
    ServerOptions options{DefaultServerEnv(), "", false};
    ServerProcess server(std::move(options));
    auto status = server.Proc().Wait(std::chrono::seconds(60));
    ASSERT_TRUE(status.has_value()) << server.Stderr();
    EXPECT_EQ(*status, 0);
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

}  // namespace
