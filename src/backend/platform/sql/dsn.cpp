// Data source names: "user:password@tcp(host:port)/dbname?param=value&...".

#include <charconv>
#include <string>

#include "platform/sql/sql.hpp"

namespace platform::sql {
namespace {

// Texts of malformed names; none of them quotes the name, which carries the
// password.
constexpr const char* kNoSlash = "invalid DSN: missing the slash separating the database name";
constexpr const char* kUnterminatedAddress = "invalid DSN: network address not terminated (missing closing brace)";
constexpr const char* kUnsupportedNetwork = "invalid DSN: only the network \"tcp\" is supported";
constexpr const char* kUnescapedParam = "invalid DSN: did you forget to escape a param value?";

// Only these exact spellings are accepted; "yes" or "tRUE" are refused.
std::optional<bool> ReadBool(std::string_view value) {
    if (value == "1" || value == "true" || value == "TRUE" || value == "True") return true;
    if (value == "0" || value == "false" || value == "FALSE" || value == "False") return false;
    return std::nullopt;
}

// A whole number of seconds written "30s".
std::optional<unsigned> ReadSeconds(std::string_view value) {
    // "30s" gives 30. "s", "1m", "-5s" and a number too large for unsigned are all refused.
    if (!value.ends_with('s')) return std::nullopt;
    value.remove_suffix(1);
    unsigned seconds = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    if (value.empty() || ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
    return seconds;
}

// "host:port", "host", "[v6]:port" or empty; a port that is no number is
// kept as text and refused when connecting.
void ReadAddress(std::string_view address, Config& config) {
    // An empty address leaves host and port at their defaults.
    if (address.empty()) return;
    std::string_view host = address;
    std::string_view port;
    // "[::1]:3306" gives host "::1" and port "3306". Without a closing bracket the whole text,
    // bracket included, becomes the host.
    if (address.front() == '[') {
        size_t close = address.find(']');
        if (close != std::string_view::npos) {
            host = address.substr(1, close - 1);
            std::string_view rest = address.substr(close + 1);
            if (!rest.empty() && rest.front() == ':') port = rest.substr(1);
        }
    } else if (size_t colon = address.rfind(':'); colon != std::string_view::npos) {
        // The last colon splits, so "db:3306" gives host "db" and port "3306".
        host = address.substr(0, colon);
        port = address.substr(colon + 1);
    }
    config.host = std::string(host);
    // Without a port, config.port keeps its default.
    if (port.empty()) return;
    config.portText = std::string(port);
    unsigned number = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
    // Only 1 to 65535 counts. For "0", "70000" or "33a", port becomes 0 while portText keeps the
    // text, so the connection step can refuse it.
    bool valid = ec == std::errc() && end == port.data() + port.size() && number > 0 && number <= 65535;
    config.port = valid ? number : 0;
}

Status ReadParams(std::string_view params, Config& config) {
    // Pairs are split on '&'. A key given twice takes its last value, because every branch
    // assigns.
    while (!params.empty()) {
        size_t amp = params.find('&');
        std::string_view pair = params.substr(0, amp);
        params = amp == std::string_view::npos ? std::string_view() : params.substr(amp + 1);
        // Skips the empty pieces left by "&&" or a trailing '&'.
        if (pair.empty()) continue;
        size_t eq = pair.find('=');
        // A pair without '=' refuses the whole name. The value runs from the first '=', so it may
        // itself contain '='.
        if (eq == std::string_view::npos) return Fail(kUnescapedParam);
        std::string_view key = pair.substr(0, eq);
        std::string_view value = pair.substr(eq + 1);
        // For example, "utf8mb4,utf8" asks for utf8mb4.
        if (key == "charset") {
            // A list names fallbacks; the first is the one asked for.
            config.charset = std::string(value.substr(0, value.find(',')));
        } else if (key == "parseTime") {
            auto flag = ReadBool(value);
            if (!flag) return Fail("invalid DSN: invalid bool value for parseTime: " + std::string(value));
            config.parseTime = *flag;
        } else if (key == "loc") {
            // Case matters, so "local" is refused.
            if (value != "Local" && value != "UTC")
                return Fail("invalid DSN: unsupported time zone for loc: " + std::string(value));
            config.localTime = value == "Local";
        } else if (key == "timeout" || key == "readTimeout" || key == "writeTimeout") {
            // Each of the three keys takes the same "Ns" form; "timeout" sets the connect timeout.
            auto seconds = ReadSeconds(value);
            if (!seconds)
                return Fail("invalid DSN: invalid duration for " + std::string(key) + ": " + std::string(value));
            (key == "timeout"       ? config.connectTimeout
             : key == "readTimeout" ? config.readTimeout
                                    : config.writeTimeout) = *seconds;
        } else {
            // Keys are compared exactly, so any other key, or a known key in another case, makes
            // the name invalid.
            return Fail("invalid DSN: unsupported parameter " + std::string(key));
        }
    }
    return {};
}

}  // namespace

Result<Config> ParseDSN(std::string_view dsn) {
    // Everything after the last '/' is the database and parameters, so a '/' inside the password
    // stays in the head.
    size_t slash = dsn.rfind('/');
    if (slash == std::string_view::npos) return Fail(kNoSlash);
    Config config;

    std::string_view head = dsn.substr(0, slash);
    std::string_view network = head;
    // The last '@' ends the user info, so the password may contain '@'.
    if (size_t at = head.rfind('@'); at != std::string_view::npos) {
        std::string_view userInfo = head.substr(0, at);
        network = head.substr(at + 1);
        // The first colon splits user from password, so the user cannot contain ':' but the
        // password can. With no colon, the password keeps its default.
        size_t colon = userInfo.find(':');
        config.user = std::string(userInfo.substr(0, colon));
        if (colon != std::string_view::npos) config.password = std::string(userInfo.substr(colon + 1));
    }
    // In "tcp(db:3306)", open is 3, and size - open - 2 drops "tcp(" and ")" to leave "db:3306".
    if (size_t open = network.find('('); open != std::string_view::npos) {
        if (network.back() != ')') return Fail(kUnterminatedAddress);
        if (network.substr(0, open) != "tcp") return Fail(kUnsupportedNetwork);
        ReadAddress(network.substr(open + 1, network.size() - open - 2), config);
    } else if (!network.empty() && network != "tcp") {
        return Fail(kUnsupportedNetwork);
    }

    std::string_view tail = dsn.substr(slash + 1);
    // The database is the text up to '?' and may be empty. For
    // "u:p@tcp(db:3306)/app?parseTime=true" this gives user u, password p, host db, port 3306,
    // database app and parseTime true.
    size_t question = tail.find('?');
    config.database = std::string(tail.substr(0, question));
    if (question != std::string_view::npos) {
        if (auto params = ReadParams(tail.substr(question + 1), config); !params) return Fail(params.error());
    }
    return config;
}

}  // namespace platform::sql
