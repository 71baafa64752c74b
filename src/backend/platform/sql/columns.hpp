#pragma once
// Column tables: the one place that names the columns a record is read from.
// A statement's column list and the scan of each row into the record both
// come from the table, so a column is spelled once and the two cannot drift:
//
//     constexpr auto kOrderColumns = Columns(Column("o.ID", &Order::ID),
//                                            Column("o.Priority", &Order::Priority, Null::Empty), ...);
//     const std::string kAllOrders = Select(kOrderColumns, "FROM orders o ORDER BY o.ID DESC");
//     for (auto& row : rows) row.Scan(orders.emplace_back(), kOrderColumns);
//
// The statement text is built from the table's constant texts only; values
// still travel as bound parameters.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace platform::sql {

// How a scan reads a NULL.
enum class Null {
    Error,  // fails the scan (what Scan does for an integer or a plain text)
    Empty,  // the member's empty value: 0, an empty text, no value
    Kept,   // no value, for an optional member (what Scan does for one)
};

namespace detail {
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
}  // namespace detail

// What Scan does with a NULL for a destination of type T.
template <class T>
constexpr Null DefaultNull() {
    return detail::IsOptional<T>::value ? Null::Kept : Null::Error;
}

// One column: its expression in the SELECT list, the member it is read into,
// how NULL is read and, when set, the function that reads the member from the
// column's text (a NULL read that way gives the member's empty value).
template <class Record, class T, class Convert = std::nullptr_t>
struct ColumnSpec {
    std::string_view expr;
    T Record::*member;
    Null null;
    Convert convert;
};

template <class Record, class T>
constexpr ColumnSpec<Record, T> Column(std::string_view expr, T Record::*member, Null null = DefaultNull<T>()) {
    return {expr, member, null, nullptr};
}

template <class Record, class T>
constexpr ColumnSpec<Record, T, T (*)(std::string_view)> Column(std::string_view expr, T Record::*member, Null null,
                                                                T (*convert)(std::string_view)) {
    return {expr, member, null, convert};
}

template <class Record, class... Columns>
struct ColumnTable {
    std::tuple<Columns...> columns;
};

template <class Record, class... T, class... Convert>
constexpr auto Columns(ColumnSpec<Record, T, Convert>... columns) {
    return ColumnTable<Record, ColumnSpec<Record, T, Convert>...>{{columns...}};
}

// "SELECT <the table's columns> <rest>".
template <class Record, class... Columns>
std::string Select(const ColumnTable<Record, Columns...>& table, std::string_view rest) {
    std::string sql = "SELECT ";
    bool first = true;
    std::apply([&](const auto&... column) { ((sql += first ? "" : ", ", sql += column.expr, first = false), ...); },
               table.columns);
    sql += ' ';
    sql += rest;
    return sql;
}

}  // namespace platform::sql
