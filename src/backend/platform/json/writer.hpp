#pragma once
// The JSON writer: compact output, record keys in table order, map keys
// sorted by their bytes, texts escaped so that the output is safe to embed in
// HTML (<, >, & escaped) and always well-formed UTF-8.
//
// What each C++ type becomes:
//   std::string, std::string_view, const char*   a string
//   integers                                     a decimal number
//   bool                                         true / false
//   std::nullptr_t, std::nullopt                 null
//   std::optional<T>                             null when absent, else T
//   std::vector<T>, std::optional<std::vector<T>>  an array, or null when
//                                                absent or without elements
//                                                (AppendList: the one rule)
//   a record with a field table                  an object (see fields.hpp)
//   Map                                          an object with sorted keys
//   Raw                                          its text as it is

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "platform/json/fields.hpp"

namespace platform::json {

// Appends text as a quoted JSON string with every escape the writer uses.
void AppendQuoted(std::string& out, std::string_view text);
void AppendInteger(std::string& out, int64_t value);
void AppendUnsigned(std::string& out, uint64_t value);

template <class T>
void Append(std::string& out, const T& value);

template <class T>
std::string Encode(const T& value) {
    std::string out;
    Append(out, value);
    return out;
}

// A key-value object written with its keys sorted by their bytes. Values are
// encoded when they are set, so a Map holds any mix of value types.
//     Map().Set("id", int64_t{42}).Set("member", memberMap)
class Map {
  public:
    template <class T>
    Map& Set(std::string key, const T& value) {
        entries_.insert_or_assign(std::move(key), Encode(value));
        return *this;
    }
    bool Empty() const { return entries_.empty(); }
    void AppendTo(std::string& out) const;

  private:
    // std::string orders by unsigned bytes, which is the order written.
    std::map<std::string, std::string, std::less<>> entries_;
};

// A value that is JSON text already (encoded by this writer earlier, or
// checked when it was read), written as it is.
struct Raw {
    std::string text = "null";
};

namespace detail {

// Arrays this long reserve room for the rest once the first element is
// written, so a long list is not copied again at every doubling.
inline constexpr size_t kReserveAfter = 8;

template <class T>
void AppendArray(std::string& out, const std::vector<T>& items) {
    out += '[';
    for (size_t i = 0; i < items.size(); ++i) {
        if (i != 0) out += ',';
        size_t before = out.size();
        Append(out, items[i]);
        if (i == 0 && items.size() >= kReserveAfter) {
            // Elements of one list tend to be alike: the first one's size,
            // with a quarter more, for each of the others.
            size_t each = out.size() - before + 1;
            out.reserve(out.size() + (items.size() - 1) * (each + each / 4) + 1);
        }
    }
    out += ']';
}

// The system's answers never carry an empty array: a list without elements
// is written as null wherever it stands (the whole answer, a record's field,
// a map's value, an element of another list).
template <class T>
void AppendList(std::string& out, const std::vector<T>& items) {
    if (items.empty())
        out += "null";
    else
        AppendArray(out, items);
}

template <class T>
bool IsEmptyValue(const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        return !value;
    } else if constexpr (std::is_integral_v<T>) {
        return value == 0;
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        return std::string_view(value).empty();
    } else if constexpr (IsOptional<T>::value) {
        if constexpr (IsVector<typename T::value_type>::value)
            return !value.has_value() || value->empty();
        else
            return !value.has_value();
    } else if constexpr (IsVector<T>::value) {
        return value.empty();
    } else if constexpr (std::is_same_v<T, Map>) {
        return value.Empty();
    } else {
        return false;  // records are never empty
    }
}

template <class Record, class Field>
void AppendMember(std::string& out, bool& first, const Record& record, const Field& field) {
    const auto& value = record.*field.member;
    if ((field.options & kOmitEmpty) != 0 && IsEmptyValue(value)) return;
    if (!first) out += ',';
    first = false;
    AppendQuoted(out, field.key);
    out += ':';
    Append(out, value);
}

template <class T>
inline constexpr bool kAlwaysFalse = false;

}  // namespace detail

template <class T>
void Append(std::string& out, const T& value) {
    if constexpr (std::is_same_v<T, std::nullptr_t> || std::is_same_v<T, std::nullopt_t>) {
        out += "null";
    } else if constexpr (std::is_same_v<T, bool>) {
        out += value ? "true" : "false";
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        AppendInteger(out, value);
    } else if constexpr (std::is_integral_v<T>) {
        AppendUnsigned(out, value);
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        AppendQuoted(out, value);
    } else if constexpr (std::is_same_v<T, Map>) {
        value.AppendTo(out);
    } else if constexpr (std::is_same_v<T, Raw>) {
        out += value.text;
    } else if constexpr (detail::IsOptional<T>::value) {
        if (value.has_value())
            Append(out, *value);
        else
            out += "null";
    } else if constexpr (detail::IsVector<T>::value) {
        detail::AppendList(out, value);
    } else if constexpr (Described<T>) {
        constexpr auto table = TableOf<T>();
        out += '{';
        bool first = true;
        std::apply([&](const auto&... field) { (detail::AppendMember(out, first, value, field), ...); }, table.fields);
        out += '}';
    } else {
        static_assert(detail::kAlwaysFalse<T>, "no JSON form for this type");
    }
}

}  // namespace platform::json
