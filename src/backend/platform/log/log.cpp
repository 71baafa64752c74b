#include "platform/log/log.hpp"

#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

namespace platform::log {

void WriteWhole(int fd, std::string_view line) {
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}

void Print(std::string_view message) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    size_t len = std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
    std::string line;
    line.reserve(len + message.size() + 1);
    line.append(stamp, len).append(message);
    if (line.back() != '\n') line.push_back('\n');
    WriteWhole(STDERR_FILENO, line);
}

void Line(std::string_view text) {
    std::string line(text);
    line.push_back('\n');
    WriteWhole(STDERR_FILENO, line);
}

}  // namespace platform::log
