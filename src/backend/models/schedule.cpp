/*
 * Reads a schedule's stored column texts back into members and turns its recurrence fields into a
 * Recurrence rule; list columns hold JSON arrays, decoded through the one-field StoredTexts and
 * StoredIds records.
 */
#include <charconv>

#include "models/schedule_struct.hpp"
#include "platform/json/json.hpp"

namespace models {
namespace {

template <class Stored>
decltype(Stored::Items) ParseList(std::string_view json) {
    // The column's array becomes the items value of a JSON object; text that does not decode
    // yields an empty list.
    auto list = platform::json::Decode<Stored>(std::string(R"({"items":)") + std::string(json) + "}");
    if (!list) return {};
    return std::move(list->Items);
}

}  // namespace

std::vector<std::string> ParseTextList(std::string_view json) { return ParseList<StoredTexts>(json); }
std::vector<int64_t> ParseIdList(std::string_view json) { return ParseList<StoredIds>(json); }

std::optional<int64_t> ParseOptionalNumber(std::string_view text) {
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number, so "12x" reads as nothing.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

int64_t ParseNumber(std::string_view text) { return ParseOptionalNumber(text).value_or(0); }

bool ParseFlag(std::string_view text) { return text == "1"; }

std::optional<Recurrence> RecurrenceOf(const Schedule& schedule) {
    auto kind = ParseRecurrenceKind(schedule.Recurrence);
    auto start = ParseDate(schedule.StartDate);
    if (!kind || !start || schedule.Interval < 1) return std::nullopt;
    Recurrence rule{.kind = *kind, .every = schedule.Interval, .start = *start};
    if (*kind == RecurrenceKind::Weekday) {
        // Only Weekday rules need a weekday, and it must be 1 to 7, otherwise the schedule has no
        // rule.
        if (!schedule.Weekday || *schedule.Weekday < 1 || *schedule.Weekday > 7) return std::nullopt;
        rule.weekday = static_cast<unsigned>(*schedule.Weekday);
    }
    return rule;
}

}  // namespace models
