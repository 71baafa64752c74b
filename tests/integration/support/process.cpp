/*
 * Starts child processes with fork and execvpe, sending their standard output and error to files
 * in a fresh temporary folder. RunCommand feeds an input file, polls waitpid until the child ends
 * or the timeout kills it, then reads both files and removes the folder. Process keeps one
 * background child in its own process group and caches its exit status once waitpid reaps it. It
 * removes its folder on the next Start or, after Stop, in its destructor. The remaining helpers
 * read and write whole files, find a sanitizer line in standard error, and poll a TCP port.
 */
#include "support/process.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testing_support {
namespace {

// Builds NAME=VALUE strings. With replace false it starts from this process's environment, and env
// then overrides any name it repeats. The map yields the names sorted, each name once.
std::vector<std::string> BuildEnv(const std::map<std::string, std::string>& env, bool replace) {
    std::map<std::string, std::string> merged;
    if (!replace) {
        for (char** e = environ; *e != nullptr; ++e) {
            std::string kv(*e);
            auto eq = kv.find('=');
            if (eq != std::string::npos) merged[kv.substr(0, eq)] = kv.substr(eq + 1);
        }
    }
    for (const auto& [k, v] : env) merged[k] = v;
    std::vector<std::string> out;
    for (const auto& [k, v] : merged) out.push_back(k + "=" + v);
    return out;
}

// The pointers point into v's strings, so v must outlive the result and stay unchanged. The
// trailing null ends the array, as exec expects.
std::vector<char*> CStrings(std::vector<std::string>& v) {
    std::vector<char*> out;
    for (auto& s : v) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string MakeTempDir(const std::string& prefix) {
    const char* base = std::getenv("TMPDIR");
    // With TMPDIR unset or empty and prefix wo-cmd, this gives /tmp/wo-cmd-XXXXXX, whose X's
    // mkdtemp replaces in place.
    std::string tmpl = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return tmpl;
}

CommandResult RunCommand(const std::vector<std::string>& argv, const std::string& input,
                         const std::map<std::string, std::string>& extraEnv, std::chrono::seconds timeout) {
    std::string dir = MakeTempDir("wo-cmd");
    std::string inPath = dir + "/in", outPath = dir + "/out", errPath = dir + "/err";
    WriteFile(inPath, input);
    auto envStrings = BuildEnv(extraEnv, false);
    // Copies argv because CStrings needs non-const strings to hand out char pointers.
    std::vector<std::string> args = argv;
    pid_t pid = fork();
    // In the child only the redirections and exec follow. A failed exec ends the child with 127,
    // which the parent then reports as the exit code.
    if (pid == 0) {
        int in = open(inPath.c_str(), O_RDONLY);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        auto cargs = CStrings(args);
        auto cenv = CStrings(envStrings);
        execvpe(cargs[0], cargs.data(), cenv.data());
        _exit(127);
    }
    int status = 0;
    bool timedOut = false;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // waitpid with WNOHANG returns 0 while the child runs; the loop polls every 5 ms.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    CommandResult r;
    // A child killed by signal 9 on its own reports 128 + 9 = 137, while one killed here at the
    // timeout reports -1.
    r.exitCode = timedOut ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = ReadFile(outPath);
    r.err = ReadFile(errPath);
    if (timedOut) r.err += "\n(killed after " + std::to_string(timeout.count()) + " s)";
    std::filesystem::remove_all(dir);
    return r;
}

Process::~Process() {
    Stop();
    // outPath_ is <dir>/stdout, so its parent is the folder Start made.
    if (!outPath_.empty()) std::filesystem::remove_all(std::filesystem::path(outPath_).parent_path());
}

void Process::Start(const std::vector<std::string>& argv, const std::string& workDir,
                    const std::map<std::string, std::string>& env, bool replaceEnv) {
    // A restart first removes the previous run's folder.
    if (!outPath_.empty()) std::filesystem::remove_all(std::filesystem::path(outPath_).parent_path());
    std::string dir = MakeTempDir("wo-proc");
    outPath_ = dir + "/stdout";
    errPath_ = dir + "/stderr";
    auto envStrings = BuildEnv(env, replaceEnv);
    std::vector<std::string> args = argv;
    // Clears the previous exit status so that Running looks at the new child.
    status_.reset();
    pid_ = fork();
    if (pid_ == 0) {
        // Puts the child in a process group of its own, apart from the test program's.
        setpgid(0, 0);
        int devnull = open("/dev/null", O_RDONLY);
        int out = open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(devnull, 0);
        dup2(out, 1);
        dup2(err, 2);
        // Exit code 126 tells a bad working directory apart from a failed exec, which gives 127.
        if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(126);
        auto cargs = CStrings(args);
        auto cenv = CStrings(envStrings);
        execvpe(cargs[0], cargs.data(), cenv.data());
        _exit(127);
    }
}

bool Process::Running() {
    // Once a status is cached the child has been reaped, so waitpid is not called on its pid
    // again.
    if (pid_ <= 0 || status_) return false;
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    return true;
}

std::optional<int> Process::Wait(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (Running()) {
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
}

bool Process::Stop(std::chrono::milliseconds grace) {
    // A process that already ended answers true. One never started answers false, since it has no
    // status.
    if (!Running()) return status_.has_value();
    kill(pid_, SIGTERM);
    if (Wait(grace)) return true;
    kill(pid_, SIGKILL);
    // The wait after SIGKILL reaps the child so that its status gets cached.
    Wait(std::chrono::seconds(10));
    return false;
}

void Process::Signal(int signal) {
    if (Running()) kill(pid_, signal);
}

std::string SanitizerReport(const std::string& standardError) {
    static const char* const kMarkers[] = {"AddressSanitizer", "LeakSanitizer", "UndefinedBehaviorSanitizer",
                                           "ThreadSanitizer", ": runtime error: "};
    size_t first = std::string::npos;
    // Keeps the earliest position of any marker. npos is the largest size_t, so markers that are
    // not found do not lower the minimum.
    for (const char* marker : kMarkers) first = std::min(first, standardError.find(marker));
    if (first == std::string::npos) return "";
    size_t start = standardError.rfind('\n', first);
    start = start == std::string::npos ? 0 : start + 1;
    // Runs from the start of the line holding the first marker up to its newline. On the last
    // line, find gives npos and substr stops at the end of the text.
    return standardError.substr(start, standardError.find('\n', first) - start);
}

std::string Process::Stdout() const { return ReadFile(outPath_); }
std::string Process::Stderr() const { return ReadFile(errPath_); }

bool WaitForPort(int port, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Uses a fresh socket for each try, closed whether or not the connect succeeded.
        bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        close(fd);
        if (ok) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace testing_support
