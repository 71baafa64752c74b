#pragma once
// JSON for the API: the writer (Encode, Map) and the binder (Decode,
// Validate, Bind), both driven by the records' field tables.
//
//     std::string body = platform::json::Encode(member);
//     auto login = platform::json::Bind<models::LoginRequest>(c.Body());
//     if (!login) return BadRequest(c, "Invalid request payload", login.error().Text());

#include "platform/json/binder.hpp"
#include "platform/json/fields.hpp"
#include "platform/json/node.hpp"
#include "platform/json/writer.hpp"
