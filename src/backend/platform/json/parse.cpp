// Builds a Node tree with Boost.JSON's event parser, and turns its failures
// into messages that say what was met, where, and what was expected.

#include <boost/json/basic_parser_impl.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/json/node.hpp"
#include "platform/json/utf8.hpp"

namespace platform::json {
namespace {

using boost::system::error_code;

// Deep enough for any real body; bounds the parser's own stack.
constexpr size_t kMaxDepth = 1000;

// Handler for Boost.JSON's event parser. Containers still being filled sit on stack_, innermost
// last; each finished value goes into the innermost one's items, or becomes root_ when no
// container is open. Object keys go into the open object's keys as they arrive and the value that
// follows lands in items, so keys[i] stays paired with items[i] and a repeated key is kept as a
// second member.
class TreeBuilder {
  public:
    // -1 converts to the largest size_t, so the parser sets no limit on array, object, string or
    // key sizes; only the depth is bounded, through the parse options.
    static constexpr std::size_t max_array_size = -1;
    static constexpr std::size_t max_object_size = -1;
    static constexpr std::size_t max_string_size = -1;
    static constexpr std::size_t max_key_size = -1;

    bool on_document_begin(error_code&) { return true; }
    bool on_document_end(error_code&) { return true; }
    bool on_array_begin(error_code&) { return Open(Node::Kind::Array); }
    bool on_array_end(std::size_t, error_code&) { return Close(); }
    bool on_object_begin(error_code&) { return Open(Node::Kind::Object); }
    bool on_object_end(std::size_t, error_code&) { return Close(); }
    // Long strings, keys and numbers can arrive in several pieces. part_ collects them until the
    // final event brings the last piece. Only one of these is ever in progress at a time, so one
    // buffer serves all three.
    bool on_string_part(boost::json::string_view s, std::size_t, error_code&) {
        part_.append(s.data(), s.size());
        return true;
    }
    bool on_string(boost::json::string_view s, std::size_t, error_code&) {
        Node node;
        node.kind = Node::Kind::String;
        node.text = TakePart(s);
        return Add(std::move(node));
    }
    bool on_key_part(boost::json::string_view s, std::size_t, error_code&) {
        part_.append(s.data(), s.size());
        return true;
    }
    // A key is only reported inside an object, so stack_ is not empty here. Its value arrives next
    // and Add puts it at the same index in items.
    bool on_key(boost::json::string_view s, std::size_t, error_code&) {
        stack_.back().keys.push_back(TakePart(s));
        return true;
    }
    bool on_number_part(boost::json::string_view s, error_code&) {
        part_.append(s.data(), s.size());
        return true;
    }
    // The node keeps both the parsed value and the literal as written, in text.
    bool on_int64(int64_t value, boost::json::string_view s, error_code&) {
        Node node = Number(s, Node::NumberForm::Int);
        node.int64 = value;
        return Add(std::move(node));
    }
    bool on_uint64(uint64_t value, boost::json::string_view s, error_code&) {
        Node node = Number(s, Node::NumberForm::UInt);
        node.uint64 = value;
        return Add(std::move(node));
    }
    bool on_double(double value, boost::json::string_view s, error_code&) {
        Node node = Number(s, Node::NumberForm::Double);
        node.real = value;
        return Add(std::move(node));
    }
    bool on_bool(bool value, error_code&) {
        Node node;
        node.kind = Node::Kind::Bool;
        node.boolean = value;
        return Add(std::move(node));
    }
    bool on_null(error_code&) { return Add(Node{}); }
    bool on_comment_part(boost::json::string_view, error_code&) { return true; }
    bool on_comment(boost::json::string_view, error_code&) { return true; }

    // Called only after the parser reports done, by which point Add has set root_.
    Node TakeRoot() { return std::move(*root_); }

  private:
    bool Open(Node::Kind kind) {
        Node node;
        node.kind = kind;
        stack_.push_back(std::move(node));
        return true;
    }
    // The finished container is popped before Add, so it lands in its parent, or becomes the root
    // when it was the outermost.
    bool Close() {
        Node node = std::move(stack_.back());
        stack_.pop_back();
        return Add(std::move(node));
    }
    bool Add(Node node) {
        if (stack_.empty())
            root_ = std::move(node);
        else
            stack_.back().items.push_back(std::move(node));
        return true;
    }
    // The whole string from its parts; invalid UTF-8 bytes become U+FFFD.
    std::string TakePart(boost::json::string_view last) {
        part_.append(last.data(), last.size());
        std::string text = utf8::Sanitize(part_);
        part_.clear();
        return text;
    }
    Node Number(boost::json::string_view last, Node::NumberForm form) {
        Node node;
        node.kind = Node::Kind::Number;
        node.form = form;
        part_.append(last.data(), last.size());
        // A moved-from string is left in a valid but unspecified state, so the clear() is what
        // makes part_ empty for the next value.
        node.text = std::move(part_);
        part_.clear();
        return node;
    }

    std::vector<Node> stack_;
    std::optional<Node> root_;
    std::string part_;
};

// Only the four characters JSON allows as white space between tokens.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

size_t SkipSpace(std::string_view text, size_t at) {
    while (at < text.size() && IsSpace(text[at])) ++at;
    return at;
}

// Printable ASCII is shown as itself, with the apostrophe escaped; any other byte appears as a hex
// escape, e.g. 0x09 gives u >> 4 = 0 and u & 0xF = 9, so '\x09'.
std::string Quoted(char c) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F) return c == '\'' ? "'\\''" : std::string{'\'', c, '\''};
    static constexpr char kHex[] = "0123456789abcdef";
    return std::string{'\'', '\\', 'x', kHex[u >> 4], kHex[u & 0xF], '\''};
}

// at must be inside the text; callers deal with the end of the text first.
std::string InvalidCharacter(std::string_view text, size_t at, std::string_view expected) {
    return "invalid character " + Quoted(text[at]) + " at offset " + std::to_string(at) + ": " + std::string(expected);
}

// What the parser expected at an offset, found by re-reading the text before
// it (which the parser accepted) with a small lexer.
class Expectation {
  public:
    // Message for the character at offset `at`, where the parser stopped.
    static std::string Describe(std::string_view text, size_t at) { return Expectation(text).At(at); }

  private:
    // Value and ValueOrArrayEnd come first on purpose: At tests want_ <= ValueOrArrayEnd to mean
    // "a value may start here".
    enum class Want { Value, ValueOrArrayEnd, KeyOrObjectEnd, Key, Colon, ObjectCommaOrEnd, ArrayCommaOrEnd, End };

    explicit Expectation(std::string_view text) : text_(text) {}

    // Replays text[0, at), which the parser accepted, tracking open containers and what may come
    // next. Because that prefix is valid, characters are trusted rather than checked. When the
    // failing offset lies inside a string or token that starts earlier, it hands over to InString
    // or InToken. Example: "[1,}" with at 3 goes '[' to ValueOrArrayEnd, '1' to ArrayCommaOrEnd,
    // ',' to Value, giving "invalid character '}' at offset 3: expected the beginning of a value".
    std::string At(size_t at) {
        size_t i = 0;
        while (i < at) {
            if (IsSpace(text_[i])) {
                ++i;
                continue;
            }
            const char c = text_[i];
            switch (want_) {
                case Want::Value:
                case Want::ValueOrArrayEnd:
                    if (c == ']') {
                        CloseContainer();
                        ++i;
                    } else if (c == '{' || c == '[') {
                        open_.push_back(c);
                        want_ = c == '{' ? Want::KeyOrObjectEnd : Want::ValueOrArrayEnd;
                        ++i;
                    } else if (c == '"') {
                        size_t end = StringEnd(i);
                        // The string's end is past at, so the failing character is inside this
                        // string.
                        if (end > at) return InString(i, at);
                        i = end;
                        AfterValue();
                    } else {
                        size_t end = TokenEnd(i);
                        // Uses >= because a token that ends exactly at at is a complete token that
                        // the parser stopped right after. For "[12x" with at 3, TokenEnd runs to
                        // 4, and InToken reports "expected ',' or ']' after array element".
                        if (end >= at) return InToken(i, at);
                        i = end;
                        AfterValue();
                    }
                    break;
                case Want::KeyOrObjectEnd:
                case Want::Key:
                    if (c == '}') {
                        CloseContainer();
                        ++i;
                    } else {
                        size_t end = StringEnd(i);
                        if (end > at) return InString(i, at);
                        i = end;
                        want_ = Want::Colon;
                    }
                    break;
                // In a valid prefix the character here can only be the colon itself, so it is
                // skipped unchecked.
                case Want::Colon:
                    want_ = Want::Value;
                    ++i;
                    break;
                case Want::ObjectCommaOrEnd:
                case Want::ArrayCommaOrEnd:
                    if (c == ',') {
                        want_ = want_ == Want::ObjectCommaOrEnd ? Want::Key : Want::Value;
                    } else {
                        CloseContainer();
                    }
                    ++i;
                    break;
                case Want::End:
                    ++i;
                    break;
            }
        }
        // A t, f or n where a value may start begins a literal. InToken then names the first
        // letter that departs from true, false or null. For "[trux]" with at 1, the result is
        // "invalid character 'x' at offset 4: in literal true: expected 'e'". The reported offset
        // is the letter's own offset, not at.
        if (at < text_.size() && want_ <= Want::ValueOrArrayEnd) {
            const char c = text_[at];
            if (c == 't' || c == 'f' || c == 'n') return InToken(at, at);
        }
        return InvalidCharacter(text_, at, WantText());
    }

    std::string_view WantText() const {
        switch (want_) {
            case Want::Value:
                return "expected the beginning of a value";
            case Want::ValueOrArrayEnd:
                return "expected the beginning of a value or ']'";
            case Want::KeyOrObjectEnd:
                return "expected a string key or '}'";
            case Want::Key:
                return "expected a string key";
            case Want::Colon:
                return "expected ':' after object key";
            case Want::ObjectCommaOrEnd:
                return "expected ',' or '}' after object member";
            case Want::ArrayCommaOrEnd:
                return "expected ',' or ']' after array element";
            case Want::End:
                return "expected nothing after the top-level value";
        }
        return "";
    }

    // The guard stops a closer from popping an empty stack. The state then becomes what follows a
    // value in the enclosing container, or End at the top level.
    void CloseContainer() {
        if (!open_.empty()) open_.pop_back();
        AfterValue();
    }
    void AfterValue() {
        if (open_.empty())
            want_ = Want::End;
        else
            want_ = open_.back() == '{' ? Want::ObjectCommaOrEnd : Want::ArrayCommaOrEnd;
    }

    // Offset just past the closing quote of the string opening at `start`,
    // or past the end of the text when it is not closed.
    size_t StringEnd(size_t start) const {
        // Skips the character after each backslash, so an escaped quote does not end the string.
        for (size_t i = start + 1; i < text_.size(); ++i) {
            if (text_[i] == '\\')
                ++i;
            else if (text_[i] == '"')
                return i + 1;
        }
        // One past the text's size, so end > at holds for any at within the text.
        return text_.size() + 1;
    }

    // Opening brackets do not stop a token. Neither does an unexpected letter, so "12x" counts as
    // one token.
    size_t TokenEnd(size_t start) const {
        size_t i = start;
        while (i < text_.size() && !IsSpace(text_[i]) && text_[i] != ',' && text_[i] != ']' && text_[i] != '}' &&
               text_[i] != ':')
            ++i;
        return i;
    }

    std::string InString(size_t start, size_t at) const {
        for (size_t i = start + 1; i < at; ++i) {
            if (text_[i] != '\\') continue;
            if (at == i + 1) return InvalidCharacter(text_, at, "in string escape: expected one of \"\\/bfnrtu");
            if (text_[i + 1] == 'u' && at <= i + 5)
                return InvalidCharacter(text_, at, "in \\u escape: expected a hexadecimal digit");
            if (text_[i + 1] == 'u' && at == i + 6)
                return InvalidCharacter(text_, at, "in string: expected a \\u escape completing the surrogate pair");
            ++i;
        }
        if (static_cast<unsigned char>(text_[at]) < 0x20)
            return InvalidCharacter(text_, at, "in string: control characters must be escaped");
        return InvalidCharacter(text_, at, "in string");
    }

    // `at` lies in or just after the literal or number starting at `start`.
    std::string InToken(size_t start, size_t at) const {
        const char first = text_[start];
        for (std::string_view literal : {"true", "false", "null"}) {
            if (first != literal[0]) continue;
            for (size_t j = 1; j < literal.size(); ++j) {
                // A literal cut off by the end of the text reports EOF rather than an offset.
                if (start + j >= text_.size()) return "unexpected EOF";
                if (text_[start + j] != literal[j])
                    return InvalidCharacter(text_, start + j,
                                            "in literal " + std::string(literal) + ": expected '" + literal[j] + "'");
            }
            return AfterToken(at);
        }
        if (first != '-' && (first < '0' || first > '9')) return InvalidCharacter(text_, at, WantText());
        // A number may not end in a sign, point or exponent letter. For "[1.]" with at 3, last is
        // '.', so the result is "in number: expected a digit".
        const char last = at > start ? text_[at - 1] : first;
        if (last == '-' || last == '.' || last == 'e' || last == 'E' || last == '+')
            return InvalidCharacter(text_, at, "in number: expected a digit");
        return AfterToken(at);
    }

    // The token before `at` is complete: `at` is what follows a value.
    std::string AfterToken(size_t at) const {
        // Works on a copy because AfterValue changes the state and this method is const.
        Expectation after(*this);
        after.AfterValue();
        return InvalidCharacter(text_, at, after.WantText());
    }

    std::string_view text_;
    std::vector<char> open_;
    Want want_ = Want::Value;
};

std::string SyntaxMessage(std::string_view text, size_t at, const error_code& ec) {
    // A stop at or past the end of the text means the input ran out, whatever the error code says.
    if (at >= text.size()) return "unexpected EOF";
    if (ec == boost::json::error::too_deep)
        return "nesting deeper than " + std::to_string(kMaxDepth) + " levels at offset " + std::to_string(at);
    return Expectation::Describe(text, at);
}

// The UTF-16 code unit of the \u escape at text[at] ("\uXXXX"), or -1 when
// no four hexadecimal digits follow.
int EscapedUnit(std::string_view text, size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
    int unit = 0;
    for (size_t i = at + 2; i < at + 6; ++i) {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

bool IsHighSurrogate(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Rewrites each \u escape of a surrogate that is not part of a pair (what a
// browser sends for a text cut inside an emoji) as \ufffd, which has the same
// length, so every offset stays where it was. Nothing when there is none.
std::optional<std::string> ReplaceLoneSurrogates(std::string_view text) {
    std::optional<std::string> fixed;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"') {
            inString = !inString;
            continue;
        }
        if (!inString || text[i] != '\\') continue;
        const int unit = EscapedUnit(text, i);
        if (unit < 0) {
            ++i;  // a one-character escape, \" among them
            continue;
        }
        if (IsHighSurrogate(unit) && IsLowSurrogate(EscapedUnit(text, i + 6))) {
            // A high surrogate followed by a low one is a valid pair. Adding 11, plus the loop's
            // own step, passes both six-character escapes.
            i += 11;
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            if (!fixed) fixed.emplace(text);
            // Same length (six characters), so the offsets in any later error message still match
            // the received text.
            fixed->replace(i, 6, "\\ufffd");
            i += 5;
        } else {
            i += 5;
        }
    }
    return fixed;
}

}  // namespace

Result<Node> Parse(std::string_view text, Input input) {
    // Empty or all-white-space input gets "EOF" before the parser ever runs.
    if (SkipSpace(text, 0) == text.size()) return Fail("EOF");
    const std::optional<std::string> fixed = ReplaceLoneSurrogates(text);
    // text now views fixed, which lives until the function returns.
    if (fixed) text = *fixed;

    boost::json::parse_options options;
    options.max_depth = kMaxDepth;
    // Invalid bytes in strings become U+FFFD instead of failing the body.
    options.allow_invalid_utf8 = true;
    boost::json::basic_parser<TreeBuilder> parser(options);

    error_code ec;
    // more = true lets the parser stop after the first value. used is the offset where it stopped,
    // which is also the failure offset passed to SyntaxMessage.
    size_t used = parser.write_some(true, text.data(), text.size(), ec);
    if (!ec && !parser.done()) {
        // A number at the very end is complete only once the input ends.
        parser.write_some(false, nullptr, 0, ec);
        if (ec == boost::json::error::incomplete) return Fail("unexpected EOF");
    }
    if (ec) return Fail(SyntaxMessage(text, used, ec));
    if (!parser.done()) return Fail("unexpected EOF");

    if (input == Input::WholeText) {
        // Only white space may follow the value. Otherwise the error points at the first character
        // that is not white space.
        size_t rest = SkipSpace(text, used);
        if (rest != text.size())
            return Fail(InvalidCharacter(text, rest, "expected nothing after the top-level value"));
    }
    return parser.handler().TakeRoot();
}

std::string_view KindName(Node::Kind kind) {
    switch (kind) {
        case Node::Kind::Null:
            return "null";
        case Node::Kind::Bool:
            return "bool";
        case Node::Kind::Number:
            return "number";
        case Node::Kind::String:
            return "string";
        case Node::Kind::Array:
            return "array";
        case Node::Kind::Object:
            return "object";
    }
    // Reached only for a value outside the enum's named kinds.
    return "value";
}

}  // namespace platform::json
