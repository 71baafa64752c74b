/*
 * Stores the close-out of a completed order and gives its fields for the history event.
 * WriteCloseOut runs one upsert inside the caller's transaction, so the close-out commits or rolls
 * back with the completion. CloseOutDetails presents the same fields as a JSON map.
 * NewCloseOutsPresence builds a TablePresence whose check looks for order_closeouts, and that
 * check runs only when the presence is asked.
 */
#include "repository/order_closeouts.hpp"

#include <string>
#include <utility>

#include "platform/json/json.hpp"

namespace repository {
namespace {

// When the key is already present, every column except OrderID is overwritten, so a second
// completion's close-out replaces the first instead of adding a row.
constexpr std::string_view kWriteCloseOut =
    "INSERT INTO order_closeouts (OrderID, WorkDone, Cause, CauseText, ActualMinutes, Parts, MemberID, At) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON DUPLICATE KEY UPDATE WorkDone = VALUES(WorkDone), Cause = VALUES(Cause), "
    "CauseText = VALUES(CauseText), ActualMinutes = VALUES(ActualMinutes), Parts = VALUES(Parts), "
    "MemberID = VALUES(MemberID), At = VALUES(At)";

// An absent text is bound as an empty Arg. A present one is a view into the caller's string, so
// that string must live until Exec has run.
platform::sql::Arg Optional(const std::optional<std::string>& text) {
    if (!text) return std::monostate{};
    return std::string_view(*text);
}

}  // namespace

platform::Status WriteCloseOut(platform::sql::Tx& tx, int64_t orderID, int64_t memberID,
                               const models::CloseOut& closeOut, std::string_view at) {
    // An empty parts list is stored as NULL, the same as an absent one. The encoded JSON is kept
    // in a named local so the view that Optional takes of it stays valid through Exec.
    const std::optional<std::string> parts = closeOut.Parts && !closeOut.Parts->empty()
                                                 ? std::optional(platform::json::Encode(*closeOut.Parts))
                                                 : std::nullopt;
    // Absent minutes are bound as an empty Arg rather than 0, so "not given" stays different from
    // zero minutes.
    const platform::sql::Arg minutes =
        closeOut.ActualMinutes ? platform::sql::Arg(*closeOut.ActualMinutes) : platform::sql::Arg(std::monostate{});
    auto written = tx.Exec(kWriteCloseOut, {orderID, Optional(closeOut.WorkDone), Optional(closeOut.Cause),
                                            Optional(closeOut.CauseText), minutes, Optional(parts), memberID, at});
    if (!written) return platform::FailWrap("failed to record the close-out", std::move(written.error()));
    return {};
}

platform::json::Map CloseOutDetails(const models::CloseOut& closeOut) {
    return platform::json::Map()
        .Set("actualMinutes", closeOut.ActualMinutes)
        .Set("cause", closeOut.Cause)
        .Set("causeText", closeOut.CauseText)
        .Set("parts", closeOut.Parts)
        .Set("workDone", closeOut.WorkDone);
}

std::shared_ptr<TablePresence> NewCloseOutsPresence(std::shared_ptr<platform::sql::DB> db,
                                                    std::shared_ptr<const platform::Clock> clock) {
    // The lambda keeps the DB alive and asks for the table only when the presence checks again at
    // kTableRecheck.
    return std::make_shared<TablePresence>(
        [db = std::move(db)] { return TableExists(*db, "order_closeouts"); }, std::move(clock), kTableRecheck,
        "Warning: table order_closeouts is missing (run workorder-admin migrate); completions that carry a "
        "close-out are answered 501");
}

}  // namespace repository
