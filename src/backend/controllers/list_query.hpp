#pragma once
// The opt-in parameters of the order lists: status (a comma-separated list
// of statuses), q (a search text), limit (1 to 200) and before (an order
// id). A request that names none of them gets the whole list as it always
// has; one that names any gets a page. Other parameters are ignored.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/query.hpp"
#include "repository/order_page.hpp"

namespace controllers {

inline constexpr size_t kDefaultPageLimit = 50;
inline constexpr size_t kMaxPageLimit = 200;
inline constexpr size_t kMaxStatuses = 5;
inline constexpr size_t kMaxStatusBytes = 191;
inline constexpr size_t kMaxSearchBytes = 200;

// Why a parameter was refused: message names it, details give the rule.
struct ParameterError {
    std::string message;
    std::string details;
};

// True when the raw query names status, q, limit or before.
bool AsksForPage(std::string_view rawQuery);

// The selection the parameters ask for (executor left unset); the first
// parameter that breaks its rule otherwise, checked in the order status, q,
// limit, before.
std::expected<repository::OrderSelection, ParameterError> ReadPageQuery(
    const std::vector<platform::http::QueryParam>& params);

// The query of the page after one that ended at nextBefore: the same
// parameters, the limit in force, and before moved on.
std::vector<platform::http::QueryParam> NextPageQuery(const repository::OrderSelection& selection, int64_t nextBefore);

// "<path?query>; rel=\"next\"" for a Link header.
std::string NextLink(std::string_view path, const repository::OrderSelection& selection, int64_t nextBefore);

}  // namespace controllers
