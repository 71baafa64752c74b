// Iterating a result set and reading rows through column tables, on result
// sets built in memory (the reading never touches the connection).

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sql/result_set.hpp"
#include "platform/sql/sql.hpp"

namespace {

using platform::ErrorCode;
using platform::sql::Column;
using platform::sql::Null;
using platform::sql::Rows;
using Cell = std::optional<std::string>;

// Builds Rows over an in-memory ResultSet. Cells are laid out row after row: each non-null cell is
// appended to data and AddValue records the end offset after it, and AddNull marks a NULL. No call
// marks where a row ends, so rows are told apart only by the column count. Example: two columns
// with cells "2" and "bob" give data "2bob" with ends 1 and 4.
Rows Result(std::vector<std::string> columns, const std::vector<std::vector<Cell>>& rows) {
    platform::sql::ResultSet result;
    result.columns = std::move(columns);
    for (const auto& row : rows) {
        for (const Cell& cell : row) {
            if (!cell) {
                result.AddNull();
                continue;
            }
            result.data += *cell;
            result.AddValue(result.data.size());
        }
    }
    return platform::sql::MakeRows(std::move(result));
}

TEST(Rows, AnEmptyResultRunsNoIterationAndReportsNoError) {
    Rows rows = Result({"ID"}, {});
    int runs = 0;
    for (auto& row : rows) {
        (void)row;
        ++runs;
    }
    EXPECT_EQ(runs, 0);
    // Err() is truthy when no row failed, so an empty result reports success.
    EXPECT_TRUE(rows.Err());
}

TEST(Rows, IteratesEveryRowInOrder) {
    Rows rows = Result({"ID", "Name", "Note"}, {{"2", "bob", std::nullopt}, {"1", "ann", "x"}});
    std::vector<std::string> seen;
    for (auto& row : rows) {
        int64_t id = 0;
        std::string name;
        // Preset to a non-null value, so the first row shows that a NULL cell resets it to nullopt
        // rather than leaving it as it was.
        std::optional<std::string> note = "stale";
        ASSERT_TRUE(row.Scan(id, name, note));
        seen.push_back(std::to_string(id) + " " + name + " " + note.value_or("null"));
    }
    EXPECT_TRUE(rows.Err());
    EXPECT_EQ(seen, (std::vector<std::string>{"2 bob null", "1 ann x"}));
    // Once iteration has ended, Next keeps returning false.
    EXPECT_FALSE(rows.Next());
}

// The first row that cannot be scanned ends the loop after its own iteration,
// and is the one failure Err() reports, however often it is asked.
TEST(Rows, AFailedScanEndsTheIterationAndIsReportedOnce) {
    // Row two is NULL for an int64 and fails. Rows three and four are never reached, so runs is 2
    // and only 1 is read.
    Rows rows = Result({"Executors"}, {{"1"}, {std::nullopt}, {"oops"}, {"4"}});
    std::vector<int64_t> read;
    int runs = 0;
    platform::Status returned;
    for (auto& row : rows) {
        ++runs;
        int64_t id = 0;
        if (auto scanned = row.Scan(id); !scanned) {
            returned = scanned;
            continue;  // on purpose: the loop must end by itself
        }
        read.push_back(id);
    }
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(read, std::vector<int64_t>{1});
    const std::string expected =
        "sql: Scan error on column index 0, name \"Executors\": converting NULL to int64 is unsupported";
    ASSERT_FALSE(returned);
    EXPECT_EQ(returned.error().Text(), expected);
    // Asked twice to show that reading the stored failure does not clear it.
    for (int ask = 0; ask < 2; ++ask) {
        auto err = rows.Err();
        ASSERT_FALSE(err);
        EXPECT_EQ(err.error().Text(), expected);
        EXPECT_TRUE(err.error().Is(ErrorCode::ScanFailed));
    }
    EXPECT_FALSE(rows.Next());
}

TEST(Rows, OnlyTheFirstFailureOfARowIsKept) {
    Rows rows = Result({"ID", "Executors"}, {{"x", std::nullopt}});
    for (auto& row : rows) {
        int64_t id = 0;
        // Both columns fail. Err() below reports only the first failure, in column 0; the second
        // does not overwrite it.
        EXPECT_FALSE(row.ScanColumn(0, id));
        EXPECT_FALSE(row.ScanColumn(1, id));
    }
    auto err = rows.Err();
    ASSERT_FALSE(err);
    EXPECT_EQ(err.error().Text(),
              "sql: Scan error on column index 0, name \"ID\": converting \"x\" to int64: invalid syntax");
}

TEST(Rows, ScanErrorsOutsideARowAndOfTheWrongShapeAreReported) {
    Rows unread = Result({"ID"}, {{"1"}});
    int64_t id = 0;
    // Scan before any Next fails, and the failure also ends the rows, so the following Next
    // returns false.
    auto early = unread.Scan(id);
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error().Text(), "sql: Scan called without calling Next");
    EXPECT_FALSE(unread.Next());  // the failure ended the rows

    Rows wide = Result({"ID", "Name"}, {{"1", "ann"}, {"2", "bob"}});
    int runs = 0;
    for (auto& row : wide) {
        // A Scan with fewer destinations than columns fails the row and ends the loop after one
        // run. The error names the column count first, then the count of destinations.
        ++runs;
        (void)row.Scan(id);
    }
    EXPECT_EQ(runs, 1);
    ASSERT_FALSE(wide.Err());
    EXPECT_EQ(wide.Err().error().Text(), "sql: expected 2 destination arguments in Scan, not 1");

    Rows closed = Result({"ID"}, {{"1"}});
    // After Close, Scan reports that the rows are closed.
    closed.Close();
    auto afterClose = closed.Scan(id);
    ASSERT_FALSE(afterClose);
    EXPECT_EQ(afterClose.error().Text(), "sql: Rows are closed");
}

// A record read through a column table.
struct Order {
    int64_t ID = 0;
    std::string Priority;
    std::optional<std::string> Requester;
    std::string Problem;
    std::optional<int64_t> Hours;
};

// Converter for Hours: it reads the digits at the start of the text, so "12 h" gives 12, while
// "none" has no leading digit and gives no value.
std::optional<int64_t> LeadingDigits(std::string_view text) {
    size_t n = 0;
    while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
    if (n == 0) return std::nullopt;
    return std::stoll(std::string(text.substr(0, n)));
}

// Each entry pairs a SELECT expression with a member. Null::Empty reads NULL as the member's empty
// value, Null::Kept leaves an optional empty, and an entry with no rule refuses NULL. A converter,
// when given, receives only the text of non-NULL cells.
constexpr auto kOrderColumns =
    platform::sql::Columns(Column("o.ID", &Order::ID), Column("o.Priority", &Order::Priority, Null::Empty),
                           Column("o.Requester", &Order::Requester, Null::Kept), Column("o.Problem", &Order::Problem),
                           Column("o.Hours", &Order::Hours, Null::Kept, LeadingDigits));
// Column names of the in-memory results. Errors quote these, not the table's prefixed expressions.
const std::vector<std::string> kNames = {"ID", "Priority", "Requester", "Problem", "Hours"};

TEST(ColumnTable, SelectNamesTheColumnsInTableOrder) {
    // Select joins the table's expressions with ", " after SELECT, in table order, and appends the
    // given tail after a space.
    EXPECT_EQ(platform::sql::Select(kOrderColumns, "FROM orders o WHERE o.ID = ?"),
              "SELECT o.ID, o.Priority, o.Requester, o.Problem, o.Hours FROM orders o WHERE o.ID = ?");
}

TEST(ColumnTable, ReadsEachColumnAsItsNullRuleAndConverterSay) {
    Rows rows = Result(kNames, {{"7", "high", "Ann", "Leak", "12 h"},
                                {"8", std::nullopt, std::nullopt, "Noise", std::nullopt},
                                {"9", "low", "Bo", "Hum", "none"}});
    std::vector<Order> orders;
    // emplace_back gives a fresh Order for each row, so no field carries over from the previous
    // row.
    for (auto& row : rows) ASSERT_TRUE(row.Scan(orders.emplace_back(), kOrderColumns));
    ASSERT_TRUE(rows.Err());
    ASSERT_EQ(orders.size(), 3u);

    EXPECT_EQ(orders[0].ID, 7);
    EXPECT_EQ(orders[0].Priority, "high");
    EXPECT_EQ(orders[0].Requester, "Ann");
    EXPECT_EQ(orders[0].Problem, "Leak");
    EXPECT_EQ(orders[0].Hours, 12);

    EXPECT_EQ(orders[1].Priority, "");             // NULL as empty text
    EXPECT_EQ(orders[1].Requester, std::nullopt);  // NULL kept as no value
    EXPECT_EQ(orders[1].Hours, std::nullopt);      // NULL never reaches the converter
    EXPECT_EQ(orders[2].Hours, std::nullopt);      // the converter's own "no value"
}

TEST(ColumnTable, ANullWhereTheTableRefusesItFailsTheRead) {
    // Row one has NULL in Problem, which has no null rule. The failure ends iteration, so row two
    // is never read.
    Rows rows = Result(kNames, {{"7", "high", "Ann", std::nullopt, "1"}, {"8", "low", "Bo", "Hum", "2"}});
    Order order;
    order.Requester = "stale";
    int runs = 0;
    for (auto& row : rows) {
        ++runs;
        (void)row.Scan(order, kOrderColumns);
    }
    EXPECT_EQ(runs, 1);
    auto err = rows.Err();
    ASSERT_FALSE(err);
    EXPECT_EQ(err.error().Text(),
              "sql: Scan error on column index 3, name \"Problem\": converting NULL to string is unsupported");
    EXPECT_TRUE(err.error().Is(ErrorCode::ScanFailed));
}

TEST(ColumnTable, RefusesARowOfAnotherShapeAndBadIntegers) {
    Rows narrow = Result({"ID"}, {{"7"}});
    Order order;
    // A one-column result read through the five-entry table is refused as a shape mismatch.
    for (auto& row : narrow) (void)row.Scan(order, kOrderColumns);
    ASSERT_FALSE(narrow.Err());
    EXPECT_EQ(narrow.Err().error().Text(), "sql: expected 1 destination arguments in Scan, not 5");

    // Twenty digits exceed int64, so the error says out of range rather than invalid syntax.
    Rows big = Result(kNames, {{"99999999999999999999", "a", "b", "c", "d"}});
    for (auto& row : big) (void)row.Scan(order, kOrderColumns);
    ASSERT_FALSE(big.Err());
    EXPECT_EQ(big.Err().error().Text(),
              "sql: Scan error on column index 0, name \"ID\": converting \"99999999999999999999\" to int64: value "
              "out of range");
}

TEST(ColumnTable, ASingleRowReadFillsTheRecordOrSaysThereIsNone) {
    Order order;
    // A Row scans only the first row of its result. A result with no rows gives a NoRows error
    // instead of touching the record.
    platform::sql::Row one(Result(kNames, {{"5", "low", std::nullopt, "P", "3"}}));
    ASSERT_TRUE(one.Scan(order, kOrderColumns));
    EXPECT_EQ(order.ID, 5);
    EXPECT_EQ(order.Hours, 3);

    platform::sql::Row none(Result(kNames, {}));
    auto missing = none.Scan(order, kOrderColumns);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().Is(ErrorCode::NoRows));
    EXPECT_EQ(missing.error().Text(), "sql: no rows in result set");
}

}  // namespace
