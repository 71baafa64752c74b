/*
 * Formats and writes the process's log lines. Print and Line build each line in one string and
 * hand it to WriteWhole, which sends it to standard error. AppendPrintable and AppendLogField
 * escape bytes as "%XX" so a value cannot break a line or a field. Only AppendLogField checks
 * UTF-8, through Utf8SequenceLength, and it passes well-formed multibyte sequences through
 * unchanged.
 */
#include "platform/log/log.hpp"

#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

namespace platform::log {

// A short write moves past the bytes already written and loops, and an interrupted call is
// retried. Any other error drops the rest of the line silently.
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

namespace {

void AppendEscaped(std::string& out, unsigned char byte) {
    // The high nibble comes first, then the low one: byte 0x0A becomes "%0A" and 0x7F becomes
    // "%7F".
    static constexpr char kHex[] = "0123456789ABCDEF";
    out.push_back('%');
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0xF]);
}

bool InRange(unsigned char byte, unsigned char low, unsigned char high) { return byte >= low && byte <= high; }

// The length of the well-formed UTF-8 sequence of two or more bytes at the
// start of text, or 0 when none starts there.
size_t Utf8SequenceLength(std::string_view text) {
    // Bytes past the end read as 0, which lies outside every continuation range, so a sequence cut
    // off by the end of text gives 0.
    auto at = [&](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0; };
    unsigned char lead = at(0);
    // The second byte's range depends on the lead (no overlong forms, no
    // surrogates, nothing past U+10FFFF); later bytes are 80..BF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    size_t length = 0;
    if (InRange(lead, 0xC2, 0xDF)) {
        length = 2;
    } else if (InRange(lead, 0xE0, 0xEF)) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (InRange(lead, 0xF0, 0xF4)) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (!InRange(at(1), low, high)) return 0;
    for (size_t i = 2; i < length; ++i)
        if (!InRange(at(i), 0x80, 0xBF)) return 0;
    return length;
}

}  // namespace

void AppendPrintable(std::string& out, std::string_view text) {
    for (char ch : text) {
        auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x20 || byte == 0x7f)
            AppendEscaped(out, byte);
        else
            out.push_back(ch);
    }
}

void AppendLogField(std::string& out, std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            if (byte < 0x20 || byte == 0x7f || byte == '"' || byte == '|' || byte == '%')
                AppendEscaped(out, byte);
            else
                out.push_back(text[i]);
            ++i;
            continue;
        }
        size_t length = Utf8SequenceLength(text.substr(i));
        // Reading text[i + 1] is in bounds here because length 2 means that byte was checked. C2
        // followed by 80..9F encodes U+0080..U+009F.
        bool c1Control = length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (length == 0) {
            // Only the bad byte is escaped, and the next byte is examined afresh, so a valid
            // sequence after a stray byte still passes through.
            AppendEscaped(out, byte);
            ++i;
        } else if (c1Control) {
            AppendEscaped(out, byte);
            AppendEscaped(out, static_cast<unsigned char>(text[i + 1]));
            i += 2;
        } else {
            out.append(text.substr(i, length));
            i += length;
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
    // Only one trailing line feed is dropped, so a message that ends in one does not get "%0A"
    // before the added line feed.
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
