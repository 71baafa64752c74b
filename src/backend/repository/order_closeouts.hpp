#pragma once
// The close-outs of completed orders in the table order_closeouts, written
// inside the completion's transaction.

#include <cstdint>
#include <memory>
#include <string_view>

#include "models/closeout_struct.hpp"
#include "platform/clock.hpp"
#include "platform/json/writer.hpp"
#include "platform/result.hpp"
#include "platform/sql/sql.hpp"
#include "repository/table_presence.hpp"

namespace repository {

// Stores the order's close-out, replacing one an earlier completion left;
// fails with "failed to record the close-out: ...".
platform::Status WriteCloseOut(platform::sql::Tx& tx, int64_t orderID, int64_t memberID,
                               const models::CloseOut& closeOut, std::string_view at);

// The close-out as the completion's history event gives it.
platform::json::Map CloseOutDetails(const models::CloseOut& closeOut);

// Whether the database keeps close-outs (order_closeouts), asked and warned
// of like the other optional tables.
std::shared_ptr<TablePresence> NewCloseOutsPresence(std::shared_ptr<platform::sql::DB> db,
                                                    std::shared_ptr<const platform::Clock> clock);

}  // namespace repository
