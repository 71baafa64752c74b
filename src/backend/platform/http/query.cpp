// Boost.URL does the parsing and escaping; it is used header-only, so this
// file compiles its sources once for the whole program.
#include "platform/http/query.hpp"

#include <boost/url/params_view.hpp>
#include <boost/url/parse_query.hpp>
#include <boost/url/src.hpp>
#include <boost/url/url.hpp>

namespace platform::http {

std::vector<QueryParam> ParseQuery(std::string_view rawQuery) {
    std::vector<QueryParam> params;
    // Pair by pair, so one malformed escape spoils only its own pair.
    while (!rawQuery.empty()) {
        const size_t end = rawQuery.find('&');
        const std::string_view pair = rawQuery.substr(0, end);
        rawQuery = end == std::string_view::npos ? std::string_view() : rawQuery.substr(end + 1);
        if (pair.empty()) continue;
        auto parsed = boost::urls::parse_query(pair);
        if (!parsed) {
            params.push_back({std::string(pair.substr(0, pair.find('='))), {}, false});
            continue;
        }
        for (auto param : boost::urls::params_view(*parsed, boost::urls::encoding_opts(true)))
            params.push_back({param.key, param.value, true});
    }
    return params;
}

std::string WithQuery(std::string_view path, const std::vector<QueryParam>& params) {
    boost::urls::url url;
    url.set_encoded_path(path);
    for (const auto& param : params) url.params().append({param.key, param.value});
    return std::string(url.buffer());
}

}  // namespace platform::http
