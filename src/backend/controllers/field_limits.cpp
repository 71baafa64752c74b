/*
 * Checks request fields against column sizes: plain texts in bytes against kTextColumnBytes,
 * status in characters against kStatusColumnChars, and checklists against the configured caps.
 * Each check answers the message for the first field too long in its listed order, or nullopt.
 */
#include "controllers/field_limits.hpp"

#include <fmt/format.h>

#include <utility>

#include "config/settings.hpp"

namespace controllers {
namespace {

// Counts every byte that is not a continuation byte (10xxxxxx), so each UTF-8 character counts
// once; malformed text is counted, not refused.
size_t CharacterCount(std::string_view utf8) {
    size_t count = 0;
    for (char ch : utf8)
        if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++count;
    return count;
}

// The fields are passed as pointers to avoid copying the strings, and the first one too long, in
// list order, is reported.
std::optional<std::string> FirstTooLong(std::initializer_list<std::pair<std::string_view, const std::string*>> fields) {
    for (const auto& [name, value] : fields)
        if (value->size() > kTextColumnBytes) return fmt::format("{} must be at most {} bytes", name, kTextColumnBytes);
    return std::nullopt;
}

std::optional<std::string> StatusTooLong(const std::string& status) {
    if (CharacterCount(status) > kStatusColumnChars)
        return fmt::format("status must be at most {} characters", kStatusColumnChars);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> OversizedOrderField(const models::WorkOrderRequest& task) {
    // Status is checked only after every text field has passed.
    if (auto tooLong = FirstTooLong({{"priority", &task.Priority},
                                     {"time_display", &task.TimeDisplay},
                                     {"time_sort", &task.TimeSort},
                                     {"requester", &task.Requester},
                                     {"location", &task.Location},
                                     {"device", &task.Device},
                                     {"problem", &task.Problem},
                                     {"workingHours", &task.WorkingHours}}))
        return tooLong;
    return StatusTooLong(task.Status);
}

std::optional<std::string> OversizedCompletion(const models::CompleteWorkOrder& req) {
    if (auto tooLong = FirstTooLong({{"completed_at_display", &req.CompletedAtDisplay}})) return tooLong;
    return StatusTooLong(req.Status);
}

std::optional<std::string> OversizedMember(const models::Member& member) {
    return FirstTooLong({{"avatar", &member.Avatar}});
}

std::optional<std::string> OversizedChecklist(const std::vector<std::string>& items) {
    // The caps are read from config::Limits() on each call, not passed in.
    const auto& limits = config::Limits();
    if (items.size() > limits.checklistMaxItems)
        return fmt::format("Checklist must have at most {} items", limits.checklistMaxItems);
    for (const auto& item : items)
        if (item.size() > limits.checklistItemMaxBytes)
            return fmt::format("Checklist items must be at most {} bytes each", limits.checklistItemMaxBytes);
    return std::nullopt;
}

}  // namespace controllers
