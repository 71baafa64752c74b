#pragma once
// Answers that a client may keep and ask again about: each carries an
// entity tag made from the body's own bytes, so every instance of the server
// gives the same answer the same tag without sharing anything, and a request
// whose If-None-Match names the tag is answered 304 with no body.

#include <string>

#include "platform/http/context.hpp"

namespace utils {

// The strong entity tag of a body: a quoted hash of its bytes; empty when
// the hash cannot be made.
std::string BodyETag(std::string_view body);

// 200 with the JSON body and its tag, or 304 Not Modified when the request's
// preconditions say the client holds it (the tag of the gzip form counts when
// the answer would go out compressed). Either way the answer carries
// "Cache-Control: private, no-cache", so a browser asks again before reuse.
void RespondRevalidated(platform::http::Context& c, std::string body);

}  // namespace utils
