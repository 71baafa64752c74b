/*
 * Holds the non-template pieces of JSON binding: reading scalar nodes into fields, choosing a
 * field for a member name, and building error text. Each reader leaves its output untouched on
 * JSON null and returns a mismatch error on a wrong kind; Path::Render walks the parent chain only
 * when such an error is built.
 */
#include "platform/json/binder.hpp"

#include <cmath>
#include <limits>

namespace platform::json::detail {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

}  // namespace

// Recurses to the root first; an index step ignores segment and a key step is joined with '.', so
// Member, tags, [2] renders "Member.tags[2]".
std::string Path::Render() const {
    std::string text = parent != nullptr ? parent->Render() : std::string();
    if (index) {
        text += '[' + std::to_string(*index) + ']';
    } else {
        if (!text.empty()) text += '.';
        text += segment;
    }
    return text;
}

Error KindMismatch(const Node& node, const Path& path, std::string_view expected) {
    std::string met(KindName(node.kind));
    // Numbers also show their source text, so a 1.5 sent for an integer is quoted in the message.
    if (node.kind == Node::Kind::Number) met += " " + node.text;
    return Error("cannot decode " + met + " into " + path.Render() + ": expected " + std::string(expected));
}

Status ReadText(const Node& node, std::string& out, const Path& path) {
    if (node.kind == Node::Kind::Null) return {};
    if (node.kind != Node::Kind::String) return std::unexpected(KindMismatch(node, path, "a string"));
    out = node.text;
    return {};
}

Status ReadBool(const Node& node, bool& out, const Path& path) {
    if (node.kind == Node::Kind::Null) return {};
    if (node.kind != Node::Kind::Bool) return std::unexpected(KindMismatch(node, path, "true or false"));
    out = node.boolean;
    return {};
}

Status ReadInteger(const Node& node, int64_t& out, const Path& path) {
    if (node.kind == Node::Kind::Null) return {};
    // Only the Int form passes; numbers parsed as UInt or Double are refused.
    if (node.kind != Node::Kind::Number || node.form != Node::NumberForm::Int)
        return std::unexpected(KindMismatch(node, path, "a whole number within the 64-bit range"));
    out = node.int64;
    return {};
}

Status ReadAnyNumber(const Node& node, int64_t& out, const Path& path) {
    if (node.kind == Node::Kind::Null) return {};
    constexpr std::string_view kExpected = "a number within the 64-bit range";
    if (node.kind != Node::Kind::Number) return std::unexpected(KindMismatch(node, path, kExpected));
    switch (node.form) {
        case Node::NumberForm::Int:
            out = node.int64;
            return {};
        case Node::NumberForm::UInt:
            return std::unexpected(KindMismatch(node, path, kExpected));
        case Node::NumberForm::Double:
            break;
    }
    // Fractions are cut toward zero: 1.9 gives 1, -3.7 gives -3.
    double whole = std::trunc(node.real);
    // 2^63 is exactly representable; every double below it in magnitude fits.
    constexpr double kLimit = 9223372036854775808.0;
    // The negated range test also refuses NaN, which fails every comparison; 2^63 itself is out of
    // range while -2^63 passes.
    if (!(whole >= -kLimit && whole < kLimit)) return std::unexpected(KindMismatch(node, path, kExpected));
    out = static_cast<int64_t>(whole);
    return {};
}

int FindField(std::span<const std::string_view> keys, std::string_view name) {
    // The exact pass runs first so an exact key wins over an earlier case-insensitive one: with
    // keys {"ID","id"}, "id" picks 1 and "Id" picks 0.
    for (size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == name) return static_cast<int>(i);
    for (size_t i = 0; i < keys.size(); ++i)
        if (EqualIgnoringCase(keys[i], name)) return static_cast<int>(i);
    return -1;
}

std::string JoinLines(const std::vector<std::string>& lines) {
    // No trailing line feed; no lines give an empty string.
    std::string text;
    for (const auto& line : lines) {
        if (!text.empty()) text += '\n';
        text += line;
    }
    return text;
}

}  // namespace platform::json::detail
