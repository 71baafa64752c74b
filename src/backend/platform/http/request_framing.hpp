#pragma once
// Checks on the header fields that frame a request, beyond the parser's
// own: what a proxy in front of the server could read differently.

#include <cstddef>
#include <string_view>

namespace platform::http {

// True for a Host value that names a host: a name, an IPv4 address or a
// bracketed IP literal, optionally followed by ":" and a port of digits.
bool IsValidHost(std::string_view value);

// The transfer codings of one request, counted over every Transfer-Encoding
// field in order.
class TransferCodings {
  public:
    // Adds the comma-separated codings of one field value.
    void Add(std::string_view value);
    // Only "chunked", once: a length the server and a proxy agree on.
    bool OnlyChunkedOnce() const { return chunked_ == 1 && others_ == 0; }
    // Some coding other than chunked (gzip, compress, ...), which the server
    // does not decode.
    bool HasUnsupported() const { return others_ > 0; }

  private:
    size_t chunked_ = 0;
    size_t others_ = 0;
};

}  // namespace platform::http
