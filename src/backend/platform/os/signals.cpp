/*
 * Blocks SIGTERM and SIGINT in the constructing thread and reads them from a signalfd on a watcher
 * thread. The watcher polls that descriptor together with an eventfd, which the destructor writes
 * to end the watch. The first signal runs onStop on a thread of its own, and a second goes to
 * DieBy.
 */
#include "platform/os/signals.hpp"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdint>

namespace platform::os {
namespace {

sigset_t StopSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

// Ends the process by the signal's default action.
[[noreturn]] void DieBy(int signal) {
    ::signal(signal, SIG_DFL);
    // The signal is still blocked in this thread, so it is unblocked before raise. The _exit with
    // 128 plus the number covers the case where raise returns.
    sigset_t set = StopSet();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    _exit(128 + signal);
}

}  // namespace

StopSignals::StopSignals(std::function<void(int)> onStop) : onStop_(std::move(onStop)) {
    sigset_t set = StopSet();
    // Blocking must come before signalfd and before the watcher starts, so the signals queue on
    // the descriptor instead of taking their default action.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signalFd_ = signalfd(-1, &set, SFD_CLOEXEC);
    quitFd_ = eventfd(0, EFD_CLOEXEC);
    watcher_ = std::thread([this] { Watch(); });
}

StopSignals::~StopSignals() {
    uint64_t one = 1;
    (void)!write(quitFd_, &one, sizeof one);
    watcher_.join();
    if (stopper_.joinable()) stopper_.join();
    close(signalFd_);
    close(quitFd_);
}

void StopSignals::Watch() {
    bool stopping = false;
    while (true) {
        pollfd fds[2] = {{signalFd_, POLLIN, 0}, {quitFd_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents != 0) return;
        signalfd_siginfo info{};
        if (read(signalFd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
        int signal = static_cast<int>(info.ssi_signo);
        if (stopping) DieBy(signal);
        stopping = true;
        stopper_ = std::thread([this, signal] { onStop_(signal); });
    }
}

const char* SignalName(int signal) {
    switch (signal) {
        case SIGTERM:
            return "SIGTERM";
        case SIGINT:
            return "SIGINT";
        default:
            return "signal";
    }
}

}  // namespace platform::os
