/*
 * Lets callers iterate over a ResultSet held in memory. Next moves to a row, and Scan writes that
 * row's columns into typed destinations through Convert. The first failed scan, including one
 * called at the wrong time, is recorded: it ends the iteration and is what Err reports. Reaching
 * the end closes the Rows, which frees the result. Row wraps the Result of a query for one-row
 * reads; First either surfaces the query's error or maps an empty result to NoRows.
 */
#include <fmt/format.h>

#include <charconv>

#include "platform/sql/result_set.hpp"
#include "platform/sql/sql.hpp"

namespace platform::sql {

struct Rows::Impl {
    ResultSet result;
    size_t next = 0;     // the row Next() moves to
    size_t current = 0;  // valid once Next() returned true
    // Set by Next and cleared by Close; Scan refuses to run while it is false.
    bool onRow = false;
    bool closed = false;
    std::optional<Error> failed;  // the first failed Scan
};

namespace {

Error ScanError(size_t index, const std::string& column, std::string_view problem) {
    return Error(fmt::format("sql: Scan error on column index {}, name \"{}\": {}", index, column, problem));
}

// Base 10, no '+' and no spaces. "12.5" stops at '.' and is invalid syntax; "9223372036854775808"
// is out of range.
Status ReadInteger(std::string_view value, int64_t& number, size_t index, const std::string& column) {
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (ec == std::errc::result_out_of_range)
        return Fail(ScanError(index, column, fmt::format("converting \"{}\" to int64: value out of range", value)));
    if (ec != std::errc() || end != value.data() + value.size())
        return Fail(ScanError(index, column, fmt::format("converting \"{}\" to int64: invalid syntax", value)));
    return {};
}

// The destination's type picks the NULL policy through DefaultNull.
Null ScanNull(const Dest& dest) {
    return std::visit([](auto* target) { return DefaultNull<std::remove_pointer_t<decltype(target)>>(); }, dest);
}

// Reads a NULL into dest: an error, or the destination's empty value.
Status ConvertNull(const Dest& dest, Null null, size_t index, const std::string& column) {
    if (null == Null::Error) {
        // Every destination other than int64 is named "string" in this text.
        const char* type = std::holds_alternative<int64_t*>(dest) ? "int64" : "string";
        return Fail(ScanError(index, column, fmt::format("converting NULL to {} is unsupported", type)));
    }
    // Otherwise the destination is reset to T{}: 0, an empty string or nullopt.
    std::visit(
        [](auto* target) {
            using T = std::remove_pointer_t<decltype(target)>;
            *target = T{};
        },
        dest);
    return {};
}

Status Convert(std::optional<std::string_view> value, const Dest& dest, Null null, size_t index,
               const std::string& column) {
    if (!value) return ConvertNull(dest, null, index, column);
    if (auto* number = std::get_if<int64_t*>(&dest)) {
        // Parsing into a local leaves the destination untouched when the text is not a number.
        int64_t parsed = 0;
        if (auto read = ReadInteger(*value, parsed, index, column); !read) return read;
        **number = parsed;
    } else if (auto* text = std::get_if<std::string*>(&dest)) {
        (*text)->assign(*value);
    } else if (auto* optional = std::get_if<std::optional<std::string>*>(&dest)) {
        (*optional)->emplace(*value);
    } else {
        *std::get<std::optional<std::string_view>*>(dest) = *value;
    }
    return {};
}

}  // namespace

Rows MakeRows(ResultSet result) {
    auto impl = std::make_unique<Rows::Impl>();
    impl->result = std::move(result);
    return Rows(std::move(impl));
}

Rows::Rows(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Rows::Rows(Rows&&) noexcept = default;
Rows& Rows::operator=(Rows&&) noexcept = default;
Rows::~Rows() = default;

// A Rows that is moved from, closed or holding a failed scan yields no more rows.
bool Rows::Next() {
    if (!impl_ || impl_->closed || impl_->failed) return false;
    // Past the last row, Close frees the buffer at once.
    if (impl_->next >= impl_->result.RowCount()) {
        Close();
        return false;
    }
    impl_->current = impl_->next++;
    impl_->onRow = true;
    return true;
}

// Every scan error is recoded as ScanFailed, and only the first one is kept.
Status Rows::Remember(Status scanned) {
    if (scanned) return scanned;
    // A failed scan ends the iteration and is what Err() reports.
    Error failure(scanned.error().Text(), ErrorCode::ScanFailed);
    if (impl_ && !impl_->failed) impl_->failed = failure;
    return Fail(std::move(failure));
}

// The number of destinations must equal the number of columns exactly.
Status Rows::StartScan(size_t columns) {
    if (!impl_ || impl_->closed) return Remember(Fail("sql: Rows are closed"));
    if (!impl_->onRow) return Remember(Fail("sql: Scan called without calling Next"));
    if (columns != impl_->result.columns.size())
        return Remember(Fail(fmt::format("sql: expected {} destination arguments in Scan, not {}",
                                         impl_->result.columns.size(), columns)));
    return {};
}

Status Rows::ScanColumnInto(size_t index, Dest dest, Null null) {
    if (!impl_ || impl_->closed) return Remember(Fail("sql: Rows are closed"));
    if (!impl_->onRow) return Remember(Fail("sql: Scan called without calling Next"));
    const auto& columns = impl_->result.columns;
    // An index past the last column is recorded like any other scan failure.
    if (index >= columns.size())
        return Remember(Fail(fmt::format("sql: no column index {} in a row of {} columns", index, columns.size())));
    return Remember(Convert(impl_->result.At(impl_->current, index), dest, null, index, columns[index]));
}

// Stops at the first failing column; the columns before it have already been written.
Status Rows::ScanInto(std::initializer_list<Dest> dest) {
    if (auto ready = StartScan(dest.size()); !ready) return ready;
    size_t index = 0;
    for (const Dest& d : dest) {
        if (auto converted = ScanColumnInto(index, d, ScanNull(d)); !converted) return converted;
        ++index;
    }
    return {};
}

Status Rows::Err() const {
    if (impl_ && impl_->failed) return Fail(*impl_->failed);
    return {};
}

// Reports 0 once closed, including after Next has passed the end.
size_t Rows::RowCount() const { return impl_ && !impl_->closed ? impl_->result.RowCount() : 0; }

// Calling Close again does nothing. Replacing the result releases its memory.
void Rows::Close() {
    if (!impl_ || impl_->closed) return;
    impl_->closed = true;
    impl_->onRow = false;
    impl_->result = ResultSet{};
}

// A failed query returns its own error. An empty result gives NoRows unless a scan error was
// already recorded.
Status Row::First() {
    if (!rows_) return Fail(rows_.error());
    if (!rows_->Next()) {
        if (auto err = rows_->Err(); !err) return err;
        return Fail("sql: no rows in result set", ErrorCode::NoRows);
    }
    return {};
}

Status Row::ScanInto(std::initializer_list<Dest> dest) {
    return ScanFirst([&](Rows& rows) { return rows.ScanInto(dest); });
}

}  // namespace platform::sql
