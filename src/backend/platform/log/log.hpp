#pragma once
// The process-wide logger: "YYYY/MM/DD HH:MM:SS message\n" in local time on
// standard error, each line written whole with one system call.

#include <fmt/format.h>

#include <string_view>

namespace platform::log {

// Writes message with the time stamp; control bytes in it are escaped.
void Print(std::string_view message);

// Appends text with every control byte (below 0x20, and 0x7F) written as
// "%XX", so a value from a client or the database cannot start a line of its
// own or steer a terminal.
void AppendPrintable(std::string& out, std::string_view text);

// Appends text as one field of a line whose fields are quoted with '"' and
// separated by '|': besides the control bytes, '"', '|', '%', the C1
// controls (U+0080 to U+009F, in UTF-8) and every byte that is not part of
// well-formed UTF-8 are written as "%XX", so no value can end its field or
// pass for another, and "%XX" in the output always stands for one escaped
// byte.
void AppendLogField(std::string& out, std::string_view text);

// Writes text to fd with one write(2) where the system allows, so lines of
// concurrent writers do not interleave.
void WriteWhole(int fd, std::string_view text);

template <class... Args>
void Printf(fmt::format_string<Args...> format, Args&&... args) {
    Print(fmt::format(format, std::forward<Args>(args)...));
}

// Writes text followed by a line feed to standard error, whole and without a
// prefix (banner lines and the route-registration error line).
void Line(std::string_view text);

}  // namespace platform::log
