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

// Runs argv to completion, feeding `input` on standard input. A command still
// running after `timeout` is killed and reported with exit code -1.
CommandResult RunCommand(const std::vector<std::string>& argv, const std::string& input = "",
                         const std::map<std::string, std::string>& extraEnv = {},
                         std::chrono::seconds timeout = std::chrono::seconds(300));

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
    // SIGTERM, then SIGKILL when the process has not ended after `grace`.
    // Answers false when it had to be killed (or was not started).
    bool Stop(std::chrono::milliseconds grace = std::chrono::seconds(30));
    // Sends a signal to the running process.
    void Signal(int signal);
    // The exit status once the process has ended (128 + n for signal n).
    std::optional<int> ExitStatus() const { return status_; }
    std::string Stdout() const;
    std::string Stderr() const;
    pid_t Pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::string outPath_;
    std::string errPath_;
};

// A fresh temporary directory under $TMPDIR (or /tmp).
std::string MakeTempDir(const std::string& prefix);

// The first line of a sanitizer report (AddressSanitizer, LeakSanitizer,
// UndefinedBehaviorSanitizer, ThreadSanitizer) in a process's standard
// error, or an empty text when there is none.
std::string SanitizerReport(const std::string& standardError);
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);

// Polls until something accepts TCP connections on 127.0.0.1:port.
bool WaitForPort(int port, std::chrono::milliseconds timeout);

}  // namespace testing_support
