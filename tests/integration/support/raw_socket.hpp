#pragma once
// A raw client socket on 127.0.0.1:8080 for tests of clients that misbehave:
// that trickle bytes, stall, or stop reading.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace testing_support {

class RawSocket {
  public:
    // receiveBuffer > 0 caps the socket's receive buffer (set before
    // connecting), so a client that stops reading holds little in its kernel.
    explicit RawSocket(int receiveBuffer = 0);
    ~RawSocket();
    RawSocket(const RawSocket&) = delete;
    RawSocket& operator=(const RawSocket&) = delete;

    // False once the server has closed the connection.
    bool Send(const std::string& bytes);
    // Reads what arrives within wait, at most atMost bytes; false when the
    // server closed the connection (or reset it).
    bool Read(std::string& out, std::chrono::milliseconds wait, size_t atMost = SIZE_MAX);

  private:
    int fd_;
};

}  // namespace testing_support
