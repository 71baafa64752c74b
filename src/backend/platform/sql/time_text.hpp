#pragma once
// Date-time values read with parseTime: the server's text form turned into
// RFC 3339, the form a time value takes when it is read into text.

#include <string>
#include <string_view>

namespace platform::sql {

// "2024-01-02 03:04:05.250000" becomes "2024-01-02T03:04:05.25+01:00" (the
// zone the machine's local time has at that moment, or "Z" when local is
// false); fractional seconds appear only when not zero. The zero date becomes
// "0001-01-01T00:00:00Z". Texts of another shape are returned unchanged.
std::string TimeTextRfc3339(std::string_view text, bool local);

}  // namespace platform::sql
