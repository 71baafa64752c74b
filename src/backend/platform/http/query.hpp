#pragma once
// The query of a request target: its key=value pairs, decoded, and the
// query of a link built from such pairs.

#include <string>
#include <string_view>
#include <vector>

namespace platform::http {

struct QueryParam {
    std::string key;    // decoded; the raw text when valid is false
    std::string value;  // decoded ("+" is a blank); empty for "key" without "="
    bool valid = true;  // false: the pair holds a malformed percent escape
};

// Every pair of the raw query ("a=1&b=2"), in order; empty pairs ("&&") are
// skipped. A pair with a malformed escape is kept, marked invalid, so a
// caller can name the parameter it was meant to be.
std::vector<QueryParam> ParseQuery(std::string_view rawQuery);

// path, then "?" and the pairs with each key and value escaped as a query
// needs; path alone when there are no pairs.
std::string WithQuery(std::string_view path, const std::vector<QueryParam>& params);

}  // namespace platform::http
