#pragma once
// Each route's table of answers to the domain's refusals (models/refusal.hpp):
// status and message per refusal, the message filled with what the refusal is
// about where it says "{}". A 5xx answer keeps the refusal out of the answer
// and writes "[ERROR] <message>: <log>" instead, as failures do.

#include <span>
#include <string_view>

#include "models/refusal.hpp"
#include "platform/http/context.hpp"

namespace controllers {

struct RefusalAnswer {
    models::Refusal refusal;
    int status;
    std::string_view message;
    std::string_view log = {};  // for 5xx answers: the log line's detail
};

// Writes the table's answer to refused and returns true; false (nothing
// written) for None. A refusal missing from the table answers 500.
bool AnswerRefusal(platform::http::Context& c, std::span<const RefusalAnswer> table, const models::Refused& refused);

}  // namespace controllers
