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
    struct Cell {
        size_t offset = 0;
        size_t size = 0;
        bool null = false;
    };

    std::vector<std::string> columns;
    std::string data;         // every non-NULL value, back to back
    std::vector<Cell> cells;  // row by row

    size_t RowCount() const { return columns.empty() ? 0 : cells.size() / columns.size(); }

    // The value's text, or nothing for NULL.
    std::optional<std::string_view> At(size_t row, size_t column) const {
        const Cell& cell = cells[row * columns.size() + column];
        if (cell.null) return std::nullopt;
        return std::string_view(data).substr(cell.offset, cell.size);
    }
};

// A Rows that iterates over the result.
Rows MakeRows(ResultSet result);

}  // namespace platform::sql
