#pragma once
// Lists that answer whole, as they always have, unless the request asks for
// a page (status, q, limit or before in its query).

#include <utility>

#include "controllers/list_query.hpp"
#include "platform/http/context.hpp"

namespace routes {

inline platform::http::Handler PageOrWhole(platform::http::Handler page, platform::http::Handler whole) {
    return [page = std::move(page), whole = std::move(whole)](platform::http::Context& c) {
        if (controllers::AsksForPage(c.RawQuery())) return page(c);
        whole(c);
    };
}

}  // namespace routes
