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

void AppendPrintable(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char ch : text) {
        auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x20 || byte == 0x7f) {
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0xF]);
        } else {
            out.push_back(ch);
        }
    }
}

void Print(std::string_view message) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    size_t len = std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
    std::string line;
    if (message.ends_with('\n')) message.remove_suffix(1);
    line.reserve(len + message.size() + 1);
    line.append(stamp, len);
    AppendPrintable(line, message);
    line.push_back('\n');
    WriteWhole(STDERR_FILENO, line);
}

void Line(std::string_view text) {
    std::string line(text);
    line.push_back('\n');
    WriteWhole(STDERR_FILENO, line);
}

}  // namespace platform::log
