#pragma once
// Writing CSV for spreadsheets: RFC 4180 records (fields separated by
// commas, records ended by CRLF; a field holding a comma, a double quote, CR
// or LF is quoted with its quotes doubled), with cells that a spreadsheet
// would run as a formula made plain text. libcsv's writer quotes every field
// and knows nothing of formulas, so these few lines are our own.

#include <initializer_list>
#include <string>
#include <string_view>

namespace platform::csv {

// The UTF-8 byte order mark, which tells spreadsheets the file's encoding.
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Appends value as one field. A value starting with "=", "+", "-", "@", tab
// or CR gets a leading "'", so a spreadsheet shows it instead of running it.
void AppendCell(std::string& out, std::string_view value);

// Appends the cells as one record, ended by CRLF.
void AppendRecord(std::string& out, std::initializer_list<std::string_view> cells);

}  // namespace platform::csv
