/*
 * Writes JSON error responses and logs server errors, holding back repeats through an optional
 * line limiter. InternalServerError keys each error line by client and message; the limiter
 * decides whether a line is written and how many like it were held back since the last one. Quiet
 * keys are swept at each server error, and their held-back counts are logged then. Without a
 * limiter installed through SetErrorLogLimiter every error is logged in full.
 */
#include "utils/error.hpp"

#include <atomic>
#include <utility>

#include "platform/log/log.hpp"

namespace utils {
namespace {

// Set once at start, before the first request, and read by every worker.
std::atomic<std::shared_ptr<platform::log::LineLimiter>> errorLineLimiter;

// A limiter key is the client and the message, apart.
constexpr char kKeySeparator = '\n';

std::string HeldBack(uint64_t count, std::string_view client) {
    return fmt::format("{} more like it from {} held back", count, client);
}

// Tells the held-back lines of the keys that have gone quiet.
void TellQuietKeys(platform::log::LineLimiter& limiter) {
    // Only runs when a server error arrives, so a quiet key's count is told at the next 500 from
    // any client.
    for (const auto& quiet : limiter.Sweep()) {
        // The key is split at the first separator, so the message part keeps any newline of its
        // own.
        const auto split = quiet.key.find(kKeySeparator);
        const std::string_view client = std::string_view(quiet.key).substr(0, split);
        const std::string_view message = std::string_view(quiet.key).substr(split + 1);
        platform::log::Printf("[ERROR] {}: {}", message, HeldBack(quiet.suppressed, client));
    }
}

}  // namespace

// Swapped atomically, so workers reading it meanwhile see either the old limiter or the new one.
void SetErrorLogLimiter(std::shared_ptr<platform::log::LineLimiter> limiter) {
    errorLineLimiter.store(std::move(limiter));
}

void RespondErrorWithDetail(Context& c, int status, std::string_view message, std::string_view detail) {
    ErrorResponse response{status, std::string(message), std::string(detail)};
    WriteJSON(c, status, platform::json::Encode(response));
}

void Unauthorized(Context& c, std::string_view message) { RespondError(c, 401, message); }
void Forbidden(Context& c, std::string_view message) { RespondError(c, 403, message); }
void NotFound(Context& c, std::string_view message) { RespondError(c, 404, message); }
void Conflict(Context& c, std::string_view message) { RespondError(c, 409, message); }

// Only paths under /api get the JSON body, using the status and message the refusal already set;
// any other path is left as it is.
void RespondRefusal(Context& c) {
    std::string_view path = c.Path();
    if (path == "/api" || path.starts_with("/api/")) RespondError(c, c.StatusCode(), c.RefusalMessage());
}

void InternalServerError(Context& c, std::string_view message, const platform::Error& err) {
    // Loaded once, so the whole call uses the same limiter even if it is swapped meanwhile.
    auto limiter = errorLineLimiter.load();
    if (!limiter) {
        LogError(message, &err);
        return RespondError(c, 500, message);
    }
    TellQuietKeys(*limiter);
    const std::string client = c.ClientIP();
    std::string key = client;
    key += kKeySeparator;
    key += message;
    const auto verdict = limiter->Admit(key);
    // A line with nothing held back before it is logged as usual.
    if (verdict.write && verdict.suppressed == 0) LogError(message, &err);
    // A line after held-back repeats carries their count; when the verdict says not to write,
    // nothing is logged but the 500 still goes out.
    if (verdict.write && verdict.suppressed > 0)
        platform::log::Printf("[ERROR] {}: {} ({})", message, err.Text(), HeldBack(verdict.suppressed, client));
    RespondError(c, 500, message);
}

// With a null err only the message is logged.
void LogError(std::string_view message, const platform::Error* err) {
    if (err != nullptr)
        platform::log::Printf("[ERROR] {}: {}", message, err->Text());
    else
        platform::log::Printf("[ERROR] {}", message);
}

}  // namespace utils
