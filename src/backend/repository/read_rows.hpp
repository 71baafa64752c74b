#pragma once
// Reading a whole result set into a list, one element a row, and telling how
// such a read failed. The first row that cannot be scanned ends the reading.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.hpp"
#include "platform/sql/sql.hpp"

namespace repository {

// How a failed read is logged and returned. A row that could not be scanned
// is logged as "<scanLog>: <error>" and returned wrapped in scanWrap; an error
// that ended the iteration is logged as "Error iterating rows: <error>" when
// logIteration is set, and returned wrapped in iterationWrap. An empty text
// logs or wraps nothing.
struct ReadReport {
    std::string_view scanLog;
    std::string_view scanWrap;
    bool logIteration = false;
    std::string_view iterationWrap;
};

// The integer a nullable column read as text holds; none for NULL or text
// that is no integer.
std::optional<int64_t> IntegerOf(const std::optional<std::string>& text);

// Logs the failure as the report says and answers the error to return.
platform::Error ReadFailure(platform::Error error, const ReadReport& report);

// Every row, scanned by scan(row, element) into a new element.
template <class T, class ScanRow>
platform::Result<std::vector<T>> ReadEach(platform::sql::Rows& rows, const ReadReport& report, ScanRow scan) {
    std::vector<T> list;
    list.reserve(rows.RowCount());
    // A failed scan ends the loop; rows.Err() reports it.
    for (auto& row : rows) (void)scan(row, list.emplace_back());
    if (auto read = rows.Err(); !read) return platform::Fail(ReadFailure(std::move(read.error()), report));
    return list;
}

// Every row, read into a record through its column table.
template <class Record, class... Columns>
platform::Result<std::vector<Record>> ReadAll(platform::sql::Rows& rows,
                                              const platform::sql::ColumnTable<Record, Columns...>& columns,
                                              const ReadReport& report) {
    return ReadEach<Record>(rows, report,
                            [&](platform::sql::Rows& row, Record& record) { return row.Scan(record, columns); });
}

// Every row's one column.
template <class T>
platform::Result<std::vector<T>> ReadAll(platform::sql::Rows& rows, const ReadReport& report) {
    return ReadEach<T>(rows, report, [](platform::sql::Rows& row, T& value) { return row.Scan(value); });
}

}  // namespace repository
