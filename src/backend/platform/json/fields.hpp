#pragma once
// Field tables: the one place where a record's JSON keys are spelled. The
// writer and the binder both walk a record through its table.
//
// A record opts in by declaring, in its own namespace (found by argument-
// dependent lookup), a constexpr function
//
//     constexpr auto JsonFields(std::type_identity<Member>) {
//         using namespace platform::json;
//         return Table<Member>("Member", Field("id", &Member::ID),
//                              Field("password", &Member::Password, kOmitEmpty), ...);
//     }
//
// Fields are listed in declaration order, which is the order of the keys in
// the written object.

#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace platform::json {

enum FieldOption : unsigned {
    kNone = 0,
    // Not written when the value is empty: empty text, zero, false, absent
    // optional, list or map without elements.
    kOmitEmpty = 1u << 0,
    // Validate fails when the value is empty (text, integer) or absent (list).
    kRequired = 1u << 1,
    // An optional integer read from any JSON number, the fraction cut off
    // (time stamps in seconds).
    kAnyNumber = 1u << 2,
};

template <class Record, class T>
struct FieldSpec {
    std::string_view key;  // JSON key
    T Record::*member;
    unsigned options;
    std::string_view name;  // the member's own name, shown by Validate
};

template <class Record, class T>
constexpr FieldSpec<Record, T> Field(std::string_view key, T Record::*member, unsigned options = kNone,
                                     std::string_view name = {}) {
    return {key, member, options, name};
}

// A field with the "required" rule; name is the member's own name.
template <class Record, class T>
constexpr FieldSpec<Record, T> Required(std::string_view name, std::string_view key, T Record::*member) {
    return {key, member, kRequired, name};
}

template <class Record, class... Fields>
struct RecordTable {
    std::string_view name;  // names the record in decoder and validator messages
    bool pathIncludesName;  // validator paths read "Record.Field" rather than "Field"
    std::tuple<Fields...> fields;
};

template <class Record, class... T>
constexpr auto Table(std::string_view name, FieldSpec<Record, T>... fields) {
    return RecordTable<Record, FieldSpec<Record, T>...>{name, true, {fields...}};
}

// For a record that travels without a name of its own: validator paths are
// the field name alone.
template <class Record, class... T>
constexpr auto UnnamedTable(std::string_view name, FieldSpec<Record, T>... fields) {
    return RecordTable<Record, FieldSpec<Record, T>...>{name, false, {fields...}};
}

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

}  // namespace detail

template <class T>
concept Described = requires {
    JsonFields(std::type_identity<T>{});
};

template <Described T>
constexpr auto TableOf() {
    return JsonFields(std::type_identity<T>{});
}

}  // namespace platform::json
