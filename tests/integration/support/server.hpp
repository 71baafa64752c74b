#pragma once
// The real server binary, started for a test with chosen settings. The test
// suites run in network namespaces of their own, so port 8080 is theirs.

#include <chrono>
#include <map>
#include <string>

#include "support/process.hpp"

namespace testing_support {

struct ServerOptions {
    // Added to (or replacing) the environment; DB_* and JWT_SECRET usually.
    std::map<std::string, std::string> env;
    // Working directory; the pages are looked up in its parent folder.
    // Empty: the checkout's src/backend.
    std::string workDir;
    // Wait until port 8080 answers (false for tests of start-up failures).
    bool waitForPort = true;
    std::chrono::milliseconds startTimeout{20000};
};

class ServerProcess {
  public:
    explicit ServerProcess(ServerOptions options);
    ~ServerProcess() { process_.Stop(); }

    Process& Proc() { return process_; }
    std::string Stderr() const { return process_.Stderr(); }
    std::string Stdout() const { return process_.Stdout(); }

  private:
    Process process_;
};

// DB_* settings of the test database plus a fixed JWT_SECRET.
std::map<std::string, std::string> DefaultServerEnv();
inline constexpr const char* kTestJwtSecret = "integration-test-secret";

}  // namespace testing_support
