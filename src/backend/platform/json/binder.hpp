#pragma once
// The binder: fills a record from a request body.
//
// Rules: only the first JSON value of the body is read; JSON null leaves the
// record empty; object members are matched to the table's keys exactly,
// else without regard to letter case, else ignored; members apply in the
// order received, so a repeated key acts as its last value; null leaves a
// field empty (and makes an optional absent); a value of the wrong kind fails
// the whole decoding, naming the kind met, the field and what was expected.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/json/fields.hpp"
#include "platform/json/node.hpp"
#include "platform/result.hpp"

namespace platform::json {

namespace detail {

// Where a value sits, for messages: "Record.key[2].key". Linked through the
// caller's stack, rendered only on failure.
struct Path {
    const Path* parent = nullptr;
    std::string_view segment;  // a record name or a key
    std::optional<size_t> index;

    std::string Render() const;
};

Error KindMismatch(const Node& node, const Path& path, std::string_view expected);

Status ReadText(const Node& node, std::string& out, const Path& path);
Status ReadBool(const Node& node, bool& out, const Path& path);
Status ReadInteger(const Node& node, int64_t& out, const Path& path);
// Any number, the fraction cut off; fails beyond the 64-bit range.
Status ReadAnyNumber(const Node& node, int64_t& out, const Path& path);

// The field a member name selects: the exact key, else the first key equal
// to it without regard to ASCII letter case; -1 when none.
int FindField(std::span<const std::string_view> keys, std::string_view name);

template <class T>
inline constexpr bool kNoDecoder = false;

template <class T>
Status Read(const Node& node, T& out, const Path& path);

template <class T>
Status ReadList(const Node& node, std::vector<T>& out, const Path& path) {
    if (node.kind != Node::Kind::Array) return std::unexpected(KindMismatch(node, path, "an array"));
    out.assign(node.items.size(), T{});
    for (size_t i = 0; i < node.items.size(); ++i) {
        Path element{&path, {}, i};
        if (auto st = Read(node.items[i], out[i], element); !st) return st;
    }
    return {};
}

template <class Record, class Field>
Status ReadField(const Node& node, Record& record, const Field& field, const Path& path) {
    auto& member = record.*field.member;
    using Member = std::remove_reference_t<decltype(member)>;
    if constexpr (std::is_same_v<Member, std::optional<int64_t>>) {
        if ((field.options & kAnyNumber) != 0) {
            if (node.kind == Node::Kind::Null) {
                member.reset();
                return {};
            }
            int64_t value = 0;
            if (auto st = ReadAnyNumber(node, value, path); !st) return st;
            member = value;
            return {};
        }
    }
    return Read(node, member, path);
}

template <class Record>
Status ReadRecord(const Node& node, Record& record, const Path& path) {
    if (node.kind == Node::Kind::Null) return {};
    if (node.kind != Node::Kind::Object) return std::unexpected(KindMismatch(node, path, "an object"));
    static constexpr auto table = TableOf<Record>();
    static constexpr auto keys =
        std::apply([](const auto&... field) { return std::array<std::string_view, sizeof...(field)>{field.key...}; },
                   table.fields);
    for (size_t m = 0; m < node.keys.size(); ++m) {
        int index = FindField(keys, node.keys[m]);
        if (index < 0) continue;
        Path fieldPath{&path, keys[static_cast<size_t>(index)], std::nullopt};
        Status st;
        [&]<size_t... I>(std::index_sequence<I...>) {
            (void)((static_cast<size_t>(index) == I
                        ? (st = ReadField(node.items[m], record, std::get<I>(table.fields), fieldPath), true)
                        : false) ||
                   ...);
        }
        (std::make_index_sequence<keys.size()>{});
        if (!st) return st;
    }
    return {};
}

template <class T>
Status Read(const Node& node, T& out, const Path& path) {
    if constexpr (std::is_same_v<T, std::string>) {
        return ReadText(node, out, path);
    } else if constexpr (std::is_same_v<T, bool>) {
        return ReadBool(node, out, path);
    } else if constexpr (std::is_same_v<T, int64_t>) {
        return ReadInteger(node, out, path);
    } else if constexpr (IsOptional<T>::value) {
        if (node.kind == Node::Kind::Null) {
            out.reset();
            return {};
        }
        out.emplace();
        return Read(node, *out, path);
    } else if constexpr (IsVector<T>::value) {
        if (node.kind == Node::Kind::Null) {
            out.clear();
            return {};
        }
        return ReadList(node, out, path);
    } else if constexpr (Described<T>) {
        return ReadRecord(node, out, path);
    } else {
        static_assert(kNoDecoder<T>, "no JSON decoding for this type");
    }
}

std::string JoinLines(const std::vector<std::string>& lines);

template <class T>
bool IsMissing(const T& value) {
    if constexpr (IsOptional<T>::value)
        return !value.has_value();
    else if constexpr (std::is_same_v<T, std::string>)
        return value.empty();
    else if constexpr (std::is_arithmetic_v<T>)
        return value == T{};
    else
        return false;
}

}  // namespace detail

// Decodes text into a fresh T (a record with a field table). The error's
// text is the decoder's message: "EOF", "unexpected EOF", "invalid character
// ...", "cannot decode <kind> into <Record.key>: expected <what>".
template <Described T>
Result<T> Decode(std::string_view text, Input input = Input::FirstValue) {
    auto node = Parse(text, input);
    if (!node) return std::unexpected(std::move(node.error()));
    T value{};
    static constexpr auto table = TableOf<T>();
    detail::Path root{nullptr, table.name, std::nullopt};
    if (auto st = detail::ReadRecord(*node, value, root); !st) return std::unexpected(std::move(st.error()));
    return value;
}

// Runs the "required" rules of T's table: one line per failing field, in
// table order, "Key: '<path>' Error:Field validation for '<name>' failed on
// the 'required' tag", joined by line feeds. Records without rules pass.
template <Described T>
Status Validate(const T& value) {
    static constexpr auto table = TableOf<T>();
    std::vector<std::string> lines;
    std::apply(
        [&](const auto&... field) {
            auto check = [&](const auto& f) {
                if ((f.options & kRequired) == 0 || !detail::IsMissing(value.*f.member)) return;
                std::string path = table.pathIncludesName ? std::string(table.name) + "." : std::string();
                path += f.name;
                lines.push_back("Key: '" + path + "' Error:Field validation for '" + std::string(f.name) +
                                "' failed on the 'required' tag");
            };
            (check(field), ...);
        },
        table.fields);
    if (lines.empty()) return {};
    return Fail(detail::JoinLines(lines));
}

// Decode, then Validate: the request-body binding of the handlers.
template <Described T>
Result<T> Bind(std::string_view body) {
    auto value = Decode<T>(body);
    if (!value) return value;
    if (auto st = Validate(*value); !st) return std::unexpected(std::move(st.error()));
    return value;
}

}  // namespace platform::json
