#pragma once
// The real server binary, started for a test with chosen settings. The test
// suites run in network namespaces of their own, so port 8080 is theirs.

#include <chrono>
#include <map>
#include <memory>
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

// Stopped with SIGTERM when destroyed. The current test (or suite) then
// fails when the server did not end with status 0 on its own after the
// signal, or when its standard error holds a sanitizer report; when anything
// in the test program failed meanwhile, the server's standard error is
// printed.
class ServerProcess {
  public:
    explicit ServerProcess(ServerOptions options);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    Process& Proc() { return process_; }
    std::string Stderr() const { return process_.Stderr(); }
    std::string Stdout() const { return process_.Stdout(); }

    // Waits until the output written since `offset` (a size of Stdout() or
    // Stderr() taken earlier) holds `needle`, and returns that output. Log
    // lines may trail the answer they belong to: the request log line is
    // written once the answer is out.
    std::string StdoutSince(size_t offset, const std::string& needle) const;
    std::string StderrSince(size_t offset, const std::string& needle) const;

  private:
    Process process_;
    int failedTestsAtStart_ = 0;
};

// DB_* settings of the test database plus a fixed JWT_SECRET; the
// scheduler of preventive schedules off.
std::map<std::string, std::string> DefaultServerEnv();

// A server with DefaultServerEnv() plus settings, working in workDir.
std::unique_ptr<ServerProcess> StartServerIn(const std::string& workDir,
                                             const std::map<std::string, std::string>& settings = {});
inline constexpr const char* kTestJwtSecret = "integration-test-secret";

}  // namespace testing_support
