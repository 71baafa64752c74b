#pragma once
// Child processes for tests: the server binary, scripts, clients.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct CommandResult {
    int exitCode = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs argv to completion, feeding `input` on standard input.
CommandResult RunCommand(const std::vector<std::string>& argv, const std::string& input = "",
                         const std::map<std::string, std::string>& extraEnv = {});

// A background process whose standard output and error go to files.
class Process {
  public:
    Process() = default;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process();

    // env replaces the whole environment when replaceEnv is true, else is added to it.
    void Start(const std::vector<std::string>& argv, const std::string& workDir,
               const std::map<std::string, std::string>& env, bool replaceEnv = false);
    bool Running();
    // Waits for the exit; empty on timeout.
    std::optional<int> Wait(std::chrono::milliseconds timeout);
    // SIGTERM, then SIGKILL after a grace period.
    void Stop();
    std::string Stdout() const;
    std::string Stderr() const;
    pid_t Pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::string outPath_;
    std::string errPath_;
};

// A fresh temporary directory (removed by nobody: tests are short-lived).
std::string MakeTempDir(const std::string& prefix);
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);

// Polls until something accepts TCP connections on 127.0.0.1:port.
bool WaitForPort(int port, std::chrono::milliseconds timeout);

}  // namespace testing_support
