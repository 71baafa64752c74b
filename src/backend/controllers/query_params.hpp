#pragma once
// Values of a request's query string (application/x-www-form-urlencoded:
// "+" is a space, %XX a byte), and the encoding of values for a link back.

#include <optional>
#include <string>
#include <string_view>

namespace controllers {

// The decoded value of the first parameter called name; nullopt when the
// query has none or its escapes are malformed.
std::optional<std::string> QueryValue(std::string_view rawQuery, std::string_view name);

// value with every byte but the unreserved ones (letters, digits, "-._~")
// as %XX, fit for a query string.
std::string EncodeQueryValue(std::string_view value);

}  // namespace controllers
