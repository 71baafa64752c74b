#pragma once
// Route adapters: each binds a handler to its one shared controller and
// hands it what the route carries. Routes with ":id" parse it first and
// answer 400 "Invalid Order ID" when it is no order id; the caller is read
// from what the authentication gate recorded.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "controllers/order_id.hpp"
#include "middleware/auth.hpp"
#include "platform/http/context.hpp"
#include "utils/error.hpp"

namespace routes {

using platform::http::Context;
using platform::http::Handler;
using CallerArg = const std::optional<middleware::Caller>&;

template <class C>
Handler Bind(std::shared_ptr<C> controller, void (C::*handler)(Context&, CallerArg) const) {
    return [controller, handler](Context& c) { ((*controller).*handler)(c, middleware::ReadCaller(c)); };
}

template <class C>
Handler Bind(std::shared_ptr<C> controller, void (C::*handler)(Context&) const) {
    return [controller, handler](Context& c) { ((*controller).*handler)(c); };
}

// Runs handle with the order id of the ":id" segment.
template <class Handle>
Handler WithOrderID(Handle handle) {
    return [handle = std::move(handle)](Context& c) {
        auto orderID = controllers::ParseOrderID(c.Param("id"));
        if (!orderID) return utils::BadRequest(c, "Invalid Order ID");
        handle(c, *orderID);
    };
}

template <class C>
Handler Bind(std::shared_ptr<C> controller, void (C::*handler)(Context&, int64_t) const) {
    return WithOrderID([controller, handler](Context& c, int64_t id) { ((*controller).*handler)(c, id); });
}

template <class C>
Handler Bind(std::shared_ptr<C> controller, void (C::*handler)(Context&, int64_t, CallerArg) const) {
    return WithOrderID(
        [controller, handler](Context& c, int64_t id) { ((*controller).*handler)(c, id, middleware::ReadCaller(c)); });
}

// Runs the handler with the id of the ":id" segment, answering 400 with
// `invalid` ("Invalid Equipment ID") when it is no id.
template <class C>
Handler WithPathID(std::shared_ptr<C> controller, void (C::*handler)(Context&, int64_t) const,
                   std::string_view invalid) {
    return [controller, handler, invalid](Context& c) {
        auto id = controllers::ParseOrderID(c.Param("id"));
        if (!id) return utils::BadRequest(c, invalid);
        ((*controller).*handler)(c, *id);
    };
}

}  // namespace routes
