#include <fmt/format.h>

#include <charconv>

#include "platform/sql/result_set.hpp"
#include "platform/sql/sql.hpp"

namespace platform::sql {

struct Rows::Impl {
    ResultSet result;
    size_t next = 0;     // the row Next() moves to
    size_t current = 0;  // valid once Next() returned true
    bool onRow = false;
    bool closed = false;
};

namespace {

Error ScanError(size_t index, const std::string& column, std::string_view problem) {
    return Error(fmt::format("sql: Scan error on column index {}, name \"{}\": {}", index, column, problem));
}

Status Convert(std::optional<std::string_view> value, const Dest& dest, size_t index, const std::string& column) {
    if (auto* number = std::get_if<int64_t*>(&dest)) {
        if (!value) return Fail(ScanError(index, column, "converting NULL to int64 is unsupported"));
        int64_t parsed = 0;
        auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), parsed);
        if (ec == std::errc::result_out_of_range)
            return Fail(
                ScanError(index, column, fmt::format("converting \"{}\" to int64: value out of range", *value)));
        if (ec != std::errc() || end != value->data() + value->size())
            return Fail(ScanError(index, column, fmt::format("converting \"{}\" to int64: invalid syntax", *value)));
        **number = parsed;
    } else if (auto* text = std::get_if<std::string*>(&dest)) {
        if (!value) return Fail(ScanError(index, column, "converting NULL to string is unsupported"));
        (*text)->assign(*value);
    } else {
        auto* optional = std::get<std::optional<std::string>*>(dest);
        if (value)
            optional->emplace(*value);
        else
            optional->reset();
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

bool Rows::Next() {
    if (!impl_ || impl_->closed) return false;
    if (impl_->next >= impl_->result.RowCount()) {
        Close();
        return false;
    }
    impl_->current = impl_->next++;
    impl_->onRow = true;
    return true;
}

Status Rows::ScanInto(std::initializer_list<Dest> dest) {
    if (!impl_ || impl_->closed) return Fail("sql: Rows are closed");
    if (!impl_->onRow) return Fail("sql: Scan called without calling Next");
    const auto& columns = impl_->result.columns;
    if (dest.size() != columns.size())
        return Fail(fmt::format("sql: expected {} destination arguments in Scan, not {}", columns.size(), dest.size()));
    size_t index = 0;
    for (const Dest& d : dest) {
        if (auto converted = Convert(impl_->result.At(impl_->current, index), d, index, columns[index]); !converted)
            return converted;
        ++index;
    }
    return {};
}

Status Rows::Err() const { return {}; }

size_t Rows::RowCount() const { return impl_ && !impl_->closed ? impl_->result.RowCount() : 0; }

void Rows::Close() {
    if (!impl_ || impl_->closed) return;
    impl_->closed = true;
    impl_->onRow = false;
    impl_->result = ResultSet{};
}

Status Row::ScanInto(std::initializer_list<Dest> dest) {
    if (!rows_) return Fail(rows_.error());
    Rows& rows = *rows_;
    if (!rows.Next()) {
        if (auto err = rows.Err(); !err) return err;
        return Fail("sql: no rows in result set", ErrorCode::NoRows);
    }
    auto scanned = rows.ScanInto(dest);
    rows.Close();
    return scanned;
}

}  // namespace platform::sql
