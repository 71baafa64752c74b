#pragma once
// A parsed JSON value. Unlike a usual JSON object type it keeps every member
// of an object in the order received, duplicates included, so that the binder
// can apply them one by one: a key given twice acts as its last value.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace platform::json {

struct Node {
    enum class Kind : uint8_t { Null, Bool, Number, String, Array, Object };
    // How a number was read: a signed or unsigned 64-bit integer, or neither
    // (a fraction, an exponent, or beyond the 64-bit range).
    enum class NumberForm : uint8_t { Int, UInt, Double };

    Kind kind = Kind::Null;
    bool boolean = false;
    NumberForm form = NumberForm::Int;
    int64_t int64 = 0;
    uint64_t uint64 = 0;
    double real = 0;
    std::string text;               // String: the value (well-formed UTF-8); Number: the literal
    std::vector<std::string> keys;  // Object: member names, parallel to items
    std::vector<Node> items;        // Array: elements; Object: member values
};

enum class Input {
    FirstValue,  // the first JSON value; whatever follows it is not read
    WholeText,   // exactly one JSON value, white space around it allowed
};

// Parses text. Error texts: "EOF" when there is no value at all (empty or
// only white space), "unexpected EOF" when the text ends inside a value,
// otherwise "invalid character 'x' at offset N: <what was expected>".
Result<Node> Parse(std::string_view text, Input input = Input::FirstValue);

// "null", "bool", "number", "string", "array", "object".
std::string_view KindName(Node::Kind kind);

}  // namespace platform::json
