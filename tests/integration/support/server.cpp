/*
 * Runs the server binary under a Process for one test and judges how it ends. The constructor
 * notes the failure count, starts the binary in the chosen folder, and waits for port 8080. The
 * destructor sends SIGTERM through Stop. It adds a test failure when the server outlived the 30 s
 * grace, exited nonzero, or left a sanitizer report, and prints the server's standard error
 * whenever something failed. StdoutSince and StderrSince poll the output files for a text;
 * DefaultServerEnv and StartServerIn assemble the settings.
 */
#include "support/server.hpp"

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "support/database.hpp"

namespace testing_support {
namespace {

int FailedTests() { return testing::UnitTest::GetInstance()->failed_test_count(); }

// Gives up after 10 s and returns the output seen so far, so callers must check the result for the
// needle themselves. An offset past the end of the output gives "".
std::string WaitForText(const std::function<std::string()>& read, size_t offset, const std::string& needle) {
    std::string added;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (true) {
        std::string all = read();
        added = offset < all.size() ? all.substr(offset) : "";
        if (added.find(needle) != std::string::npos || std::chrono::steady_clock::now() >= deadline) return added;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

// Counting failures before start lets the destructor spot failures that arose while this server
// ran.
ServerProcess::ServerProcess(ServerOptions options) : failedTestsAtStart_(FailedTests()) {
    std::string dir = options.workDir.empty() ? std::string(WO_SOURCE_DIR) + "/src/backend" : options.workDir;
    process_.Start({WO_SERVER_BIN}, dir, options.env);
    // With waitForPort false, a server that never opens the port is left for the test to judge.
    if (options.waitForPort && !WaitForPort(8080, options.startTimeout)) {
        throw std::runtime_error("server did not open port 8080; stderr:\n" + process_.Stderr());
    }
}

ServerProcess::~ServerProcess() {
    const bool wasRunning = process_.Running();
    const bool ended = process_.Stop();
    const std::string err = process_.Stderr();
    // Failures of the current test, later failures anywhere in the program, or an exception
    // unwinding through this destructor all cause the log to be printed.
    bool show = FailedTests() > failedTestsAtStart_ || testing::Test::HasFailure() || std::uncaught_exceptions() > 0;
    if (wasRunning && !ended) {
        ADD_FAILURE() << "the server did not stop within 30 s of SIGTERM";
        show = true;
    } else if (wasRunning && process_.ExitStatus() != 0) {
        ADD_FAILURE() << "the server ended with status " << process_.ExitStatus().value_or(-1) << " after SIGTERM";
        show = true;
    }
    if (auto report = SanitizerReport(err); !report.empty()) {
        ADD_FAILURE() << "the server's standard error holds a sanitizer report: " << report;
        show = true;
    }
    if (show)
        std::cerr << "---- the server's standard error ----\n"
                  << err << "---- end of the server's standard error ----\n";
}

std::string ServerProcess::StdoutSince(size_t offset, const std::string& needle) const {
    return WaitForText([this] { return process_.Stdout(); }, offset, needle);
}

std::string ServerProcess::StderrSince(size_t offset, const std::string& needle) const {
    return WaitForText([this] { return process_.Stderr(); }, offset, needle);
}

std::map<std::string, std::string> DefaultServerEnv() {
    auto env = TestDatabase::Get().Env();
    env["JWT_SECRET"] = kTestJwtSecret;
    // The scheduler's queries stay out of the suites that count the
    // database's work; the schedules' suite turns it on where it tests it.
    env["SCHEDULER_INTERVAL"] = "0";
    return env;
}

std::unique_ptr<ServerProcess> StartServerIn(const std::string& workDir,
                                             const std::map<std::string, std::string>& settings) {
    auto env = DefaultServerEnv();
    // Entries in settings override the defaults of the same name.
    for (const auto& [k, v] : settings) env[k] = v;
    return std::make_unique<ServerProcess>(ServerOptions{env, workDir});
}

}  // namespace testing_support
