#pragma once
// Record descriptions: one table per record that names, for each field, its
// JSON key and, when the field is stored, its column, how a NULL reads and
// the longest value the column takes. Everything else comes from it:
//
//   JsonFields(...)      the keys the JSON writer and binder use
//   ColumnsOf<R>()       the column table of reads (SELECT list and scan)
//   InsertInto<R>()      "INSERT INTO <table> (<columns>) VALUES (?, ...)"
//   UpdateOf<R>(where)   "UPDATE <table> SET <column> = ?, ... <where>"
//   ValuesOf(record)     the stored members as bound values, in column order
//   Oversized(record)    the message for the first value that does not fit
//
// so that a stored field is spelled once. A record opts in with
//
//     constexpr auto Describe(std::type_identity<WorkOrder>) {
//         return Record<WorkOrder>("WorkOrder", "orders", Key("id", "ID", &WorkOrder::ID), ...,
//                                  Sent("executors", &WorkOrder::Executors));
//     }
//
// Statement texts are built from the description's constant texts only;
// values always travel as bound parameters.

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "platform/json/fields.hpp"
#include "platform/sql/columns.hpp"
#include "platform/sql/sql.hpp"

namespace models {

using platform::sql::Null;

// The most a column takes: bytes for TEXT columns, characters for the
// indexed VARCHAR ones; 0: no limit to check.
struct Fit {
    size_t bytes = 0;
    size_t chars = 0;
};

// TEXT columns hold 65,535 bytes; the indexed Status columns 191 characters.
inline constexpr Fit kText{.bytes = 65535};
inline constexpr Fit kIndexedText{.chars = 191};

// Written: whether writes set the column (the table's generated key and
// columns read through a conversion are only read).
template <class Record, class T, class Convert, bool Written>
struct StoredField {
    static constexpr bool kWritten = Written;
    platform::json::FieldSpec<Record, T> json;
    platform::sql::ColumnSpec<Record, T, Convert> column;
    Fit fit;
};

template <class Record, class T>
struct SentField {
    platform::json::FieldSpec<Record, T> json;
};

// A stored field: JSON key, column, member, and how a NULL reads.
template <class Record, class T>
constexpr StoredField<Record, T, std::nullptr_t, true> Stored(std::string_view key, std::string_view column,
                                                              T Record::*member, Fit fit = {},
                                                              Null null = platform::sql::DefaultNull<T>(),
                                                              unsigned jsonOptions = platform::json::kNone) {
    return {platform::json::Field(key, member, jsonOptions), platform::sql::Column(column, member, null), fit};
}

// The table's generated key: read, never written.
template <class Record, class T>
constexpr StoredField<Record, T, std::nullptr_t, false> Key(std::string_view key, std::string_view column,
                                                            T Record::*member) {
    return {platform::json::Field(key, member), platform::sql::Column(column, member), {}};
}

// A value computed by the statement (an aggregate): read, never written.
template <class Record, class T>
constexpr StoredField<Record, T, std::nullptr_t, false> Computed(std::string_view key, std::string_view expr,
                                                                 T Record::*member) {
    return {platform::json::Field(key, member), platform::sql::Column(expr, member), {}};
}

// A stored field that is read from the column's text through convert (and
// so is never written from the member).
template <class Record, class T>
constexpr StoredField<Record, T, T (*)(std::string_view), false> StoredAs(
    std::string_view key, std::string_view column, T Record::*member, Null null, T (*convert)(std::string_view),
    unsigned jsonOptions = platform::json::kNone) {
    return {platform::json::Field(key, member, jsonOptions), platform::sql::Column(column, member, null, convert), {}};
}

// A field that travels in JSON only (not stored in the record's table).
template <class Record, class T>
constexpr SentField<Record, T> Sent(std::string_view key, T Record::*member,
                                    unsigned jsonOptions = platform::json::kNone) {
    return {platform::json::Field(key, member, jsonOptions)};
}

// A JSON-only field with the "required" rule; name is the member's own name.
template <class Record, class T>
constexpr SentField<Record, T> Required(std::string_view name, std::string_view key, T Record::*member) {
    return {platform::json::Required(name, key, member)};
}

template <class R, class... Fields>
struct RecordDescription {
    std::string_view name;   // names the record in decoder and validator messages
    std::string_view table;  // the table its stored fields live in; empty: none
    bool pathIncludesName;   // validator paths read "Record.Field" rather than "Field"
    std::tuple<Fields...> fields;
};

template <class R, class... Fields>
constexpr auto Record(std::string_view name, std::string_view table, Fields... fields) {
    return RecordDescription<R, Fields...>{name, table, true, {fields...}};
}

// For a request body that travels without a name of its own: validator paths
// are the field name alone.
template <class R, class... Fields>
constexpr auto UnnamedRecord(std::string_view name, Fields... fields) {
    return RecordDescription<R, Fields...>{name, {}, false, {fields...}};
}

template <class R>
concept DescribedRecord = requires {
    Describe(std::type_identity<R>{});
};

template <DescribedRecord R>
constexpr auto DescriptionOf() {
    return Describe(std::type_identity<R>{});
}

// The JSON field table of a described record, found by the JSON writer and
// binder through argument-dependent lookup.
template <DescribedRecord R>
constexpr auto JsonFields(std::type_identity<R>) {
    constexpr auto d = DescriptionOf<R>();
    return std::apply(
        [&](const auto&... field) {
            return platform::json::RecordTable<R, std::remove_cvref_t<decltype(field.json)>...>{
                d.name, d.pathIncludesName, {field.json...}};
        },
        d.fields);
}

namespace detail {

template <class F>
struct IsStored : std::false_type {};
template <class Record, class T, class Convert, bool Written>
struct IsStored<StoredField<Record, T, Convert, Written>> : std::true_type {};

template <class F>
constexpr bool IsWritten() {
    if constexpr (IsStored<F>::value)
        return F::kWritten;
    else
        return false;
}

// The field as a one-element tuple when it is kept, else an empty tuple.
template <bool WrittenOnly, class F>
constexpr auto KeepIf(const F& field) {
    constexpr bool keep = WrittenOnly ? IsWritten<F>() : IsStored<F>::value;
    if constexpr (keep)
        return std::tuple<F>(field);
    else
        return std::tuple<>();
}

// The stored fields of a record, or only those a write sets.
template <class R, bool WrittenOnly>
constexpr auto StoredFields() {
    return std::apply([](const auto&... field) { return std::tuple_cat(KeepIf<WrittenOnly>(field)...); },
                      DescriptionOf<R>().fields);
}

template <class R>
constexpr auto WrittenFields() {
    return StoredFields<R, true>();
}

inline void AppendList(std::string& out, std::string_view item, std::string_view separator, bool& first) {
    if (!first) out += separator;
    out += item;
    first = false;
}

// A member's value as a bound parameter.
inline platform::sql::Arg ArgOf(const std::string& value) { return std::string_view(value); }
inline platform::sql::Arg ArgOf(int64_t value) { return value; }
template <class T>
platform::sql::Arg ArgOf(const std::optional<T>& value) {
    if (!value) return std::monostate{};
    return ArgOf(*value);
}

size_t CharacterCount(std::string_view utf8);

}  // namespace detail

// The column table of a record's stored fields, in description order.
template <DescribedRecord R>
constexpr auto ColumnsOf() {
    return std::apply([](const auto&... field) { return platform::sql::Columns(field.column...); },
                      detail::StoredFields<R, false>());
}

// "INSERT INTO <table> (<written columns>) VALUES (?, ...)".
template <DescribedRecord R>
std::string InsertInto() {
    std::string columns;
    std::string marks;
    bool first = true;
    std::apply(
        [&](const auto&... field) {
            ((detail::AppendList(columns, field.column.expr, ", ", first), marks += marks.empty() ? "?" : ", ?"), ...);
        },
        detail::WrittenFields<R>());
    return fmt::format("INSERT INTO {} ({}) VALUES ({})", DescriptionOf<R>().table, columns, marks);
}

// "UPDATE <table> SET <column> = ?, ... <where>"; the where clause's own
// parameters follow the written values.
template <DescribedRecord R>
std::string UpdateOf(std::string_view where) {
    std::string set;
    bool first = true;
    std::apply(
        [&](const auto&... field) {
            (detail::AppendList(set, fmt::format("{} = ?", field.column.expr), ", ", first), ...);
        },
        detail::WrittenFields<R>());
    return fmt::format("UPDATE {} SET {} {}", DescriptionOf<R>().table, set, where);
}

// The written members of record as bound values, in column order, followed
// by the statement's further parameters (an UPDATE's where clause).
template <DescribedRecord R, class... More>
auto ValuesOf(const R& record, More... more) {
    return std::apply(
        [&](const auto&... field) {
            return std::array<platform::sql::Arg, sizeof...(field) + sizeof...(More)>{
                detail::ArgOf(record.*field.column.member)..., platform::sql::Arg(more)...};
        },
        detail::WrittenFields<R>());
}

// "<key> must be at most N bytes" (or "N characters") for the first written
// text that its column cannot take; nullopt when all fit.
template <DescribedRecord R>
std::optional<std::string> Oversized(const R& record) {
    std::optional<std::string> message;
    auto check = [&](const auto& field) {
        if (message) return;
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(record.*field.column.member)>, std::string>) {
            const std::string& value = record.*field.column.member;
            if (field.fit.bytes > 0 && value.size() > field.fit.bytes)
                message = fmt::format("{} must be at most {} bytes", field.json.key, field.fit.bytes);
            else if (field.fit.chars > 0 && detail::CharacterCount(value) > field.fit.chars)
                message = fmt::format("{} must be at most {} characters", field.json.key, field.fit.chars);
        }
    };
    std::apply([&](const auto&... field) { (check(field), ...); }, detail::WrittenFields<R>());
    return message;
}

}  // namespace models
