#include "support/raw_socket.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace testing_support {

RawSocket::RawSocket(int receiveBuffer) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    if (fd_ < 0) throw std::runtime_error("socket failed");
    // SO_RCVBUF is set before connect so that it already applies to the connection's window.
    if (receiveBuffer > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(8080);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd_);
        throw std::runtime_error("connect failed");
    }
}

RawSocket::~RawSocket() { close(fd_); }

bool RawSocket::Send(const std::string& bytes) {
    // A partial write counts as failure. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
    return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

bool RawSocket::Read(std::string& out, std::chrono::milliseconds wait, size_t atMost) {
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + wait;
    char buf[65536];
    size_t taken = 0;
    while (taken < atMost) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Running out of time or an empty poll is no closure: the answer is true, with whatever
        // arrived kept in out.
        if (left.count() <= 0) return true;
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return true;
        // Never asks for more than atMost allows: with atMost 10 and 4 taken, at most 6 bytes are
        // read.
        ssize_t n = recv(fd_, buf, std::min(sizeof buf, atMost - taken), 0);
        // An orderly close (0) and an error such as a reset (negative) both answer false.
        if (n <= 0) return false;
        out.append(buf, static_cast<size_t>(n));
        taken += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace testing_support
