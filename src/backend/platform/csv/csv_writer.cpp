/*
 * Builds CSV text by appending to a caller's string: AppendRecord joins cells with commas and ends
 * the record with CRLF, and AppendCell quotes and escapes each cell.
 */
#include "platform/csv/csv_writer.hpp"

namespace platform::csv {

namespace {

bool StartsLikeFormula(std::string_view value) {
    if (value.empty()) return false;
    switch (value.front()) {
        case '=':
        case '+':
        case '-':
        case '@':
        case '\t':
        case '\r':
            return true;
        default:
            return false;
    }
}

}  // namespace

void AppendCell(std::string& out, std::string_view value) {
    const bool guarded = StartsLikeFormula(value);
    const bool quoted = value.find_first_of(",\"\r\n") != std::string_view::npos;
    if (quoted) out += '"';
    // The guard quote goes inside the quotes, so it is part of the field's value: =1,2 is written
    // as "'=1,2".
    if (guarded) out += '\'';
    for (char ch : value) {
        if (ch == '"') out += '"';
        out += ch;
    }
    if (quoted) out += '"';
}

void AppendRecord(std::string& out, std::initializer_list<std::string_view> cells) {
    bool first = true;
    for (auto cell : cells) {
        if (!first) out += ',';
        first = false;
        AppendCell(out, cell);
    }
    out += "\r\n";
}

}  // namespace platform::csv
