/*
 * Turns a domain refusal into an HTTP answer by finding its row in a route's table and filling the
 * refusal's subject into the message pattern. A 5xx row goes through the server-error path with a
 * logged detail instead.
 */
#include "controllers/refusal_answers.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "utils/error.hpp"

namespace controllers {
namespace {

std::string Fill(std::string_view pattern, const std::string& subject) {
    return fmt::format(fmt::runtime(pattern), subject);
}

}  // namespace

bool AnswerRefusal(platform::http::Context& c, std::span<const RefusalAnswer> table, const models::Refused& refused) {
    if (refused == models::Refusal::None) return false;
    auto answer = std::ranges::find(table, refused.reason, &RefusalAnswer::refusal);
    if (answer == table.end()) {
        // A reason missing from the table logs its number and answers a generic 500, never the
        // refusal itself.
        utils::LogError(fmt::format("unanswered refusal {}", static_cast<int>(refused.reason)));
        utils::RespondError(c, 500, "Internal server error");
        return true;
    }
    const std::string message = Fill(answer->message, refused.subject);
    if (answer->status >= 500) {
        const platform::Error detail(Fill(answer->log, refused.subject));
        utils::InternalServerError(c, message, detail);
        return true;
    }
    utils::RespondError(c, answer->status, message);
    return true;
}

}  // namespace controllers
