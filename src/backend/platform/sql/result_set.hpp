#pragma once
// A query's whole result, read off the connection before the query returns.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sql/sql.hpp"

namespace platform::sql {

struct ResultSet {
    std::vector<std::string> columns;
    std::string data;  // every non-NULL value, back to back
    // Row by row, where each value ends in data; a value starts where the one
    // before it ends. NULL values take no bytes and carry kNull. One word a
    // value keeps long results small.
    std::vector<size_t> ends;

    static constexpr size_t kNull = size_t{1} << (sizeof(size_t) * 8 - 1);

    size_t RowCount() const { return columns.empty() ? 0 : ends.size() / columns.size(); }

    void AddValue(size_t end) { ends.push_back(end); }
    void AddNull() { ends.push_back(data.size() | kNull); }

    // The value's text, or nothing for NULL.
    std::optional<std::string_view> At(size_t row, size_t column) const {
        size_t index = row * columns.size() + column;
        if ((ends[index] & kNull) != 0) return std::nullopt;
        size_t begin = index == 0 ? 0 : ends[index - 1] & ~kNull;
        return std::string_view(data).substr(begin, ends[index] - begin);
    }
};

// A Rows that iterates over the result.
Rows MakeRows(ResultSet result);

}  // namespace platform::sql
