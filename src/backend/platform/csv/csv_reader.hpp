#pragma once
// Reading a CSV text (RFC 4180: comma-separated, fields in double quotes may
// hold commas, line breaks and doubled quotes; lines end in CRLF or LF)
// into records, each with the line it starts on. A UTF-8 byte order mark at
// the start is skipped; blank lines are skipped. The parsing itself is
// libcsv's in its strict mode, so a stray quote is an error, not a guess.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace platform::csv {

struct Record {
    size_t line = 0;  // 1-based line of the record's first character
    std::vector<std::string> fields;
};

// Every record of text, or an error naming the line where the text stops
// being CSV ("line 4: ...").
Result<std::vector<Record>> ReadAll(std::string_view text);

}  // namespace platform::csv
