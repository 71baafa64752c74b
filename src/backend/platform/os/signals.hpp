#pragma once
// Termination requests (SIGTERM, SIGINT) turned into a graceful stop.

#include <functional>
#include <thread>

namespace platform::os {

// From construction on, the first SIGTERM or SIGINT calls onStop with the
// signal's number on a thread of its own; a second one ends the process at
// once, as the signal's default action would. Construct it before starting
// any other thread: the signals are blocked in the constructing thread, and
// threads started later inherit that.
class StopSignals {
  public:
    explicit StopSignals(std::function<void(int)> onStop);
    // Waits for a running onStop.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

  private:
    void Watch();

    std::function<void(int)> onStop_;
    int signalFd_ = -1;
    int quitFd_ = -1;
    std::thread watcher_;
    std::thread stopper_;
};

// The signal's name ("SIGTERM"), or its number as text.
const char* SignalName(int signal);

}  // namespace platform::os
