// The CSV writer: RFC 4180 quoting and the formula guard, read back by the
// repository's CSV reader to show a spreadsheet gets the text as written.

#include "platform/csv/csv_writer.hpp"

#include <gtest/gtest.h>

#include "platform/csv/csv_reader.hpp"

namespace {

// A cell is quoted only if it holds a comma, a quote, CR or LF. A leading =, +, -, @, tab or CR
// gets an apostrophe first, and quoting is then decided on the prefixed text: "\r=1" becomes
// "'\r=1" inside quotes. An "=" later in the cell is left alone.
TEST(CsvWriterTest, CellsAreQuotedOnlyWhenTheyMustBeAndFormulasAreGuarded) {
    const struct {
        std::string value;
        std::string written;
    } cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"one\ntwo", "\"one\ntwo\""},
        {"one\r\ntwo", "\"one\r\ntwo\""},
        {"=1+2", "'=1+2"},
        {"+49 30", "'+49 30"},
        {"-5", "'-5"},
        {"@cmd", "'@cmd"},
        {"\t=1", "'\t=1"},
        {"\r=1", "\"'\r=1\""},
        {"=HYPERLINK(\"x\",\"y\")", "\"'=HYPERLINK(\"\"x\"\",\"\"y\"\")\""},
        {"a=b", "a=b"},
        {"Größe ✓", "Größe ✓"},
    };
    for (const auto& c : cases) {
        std::string out;
        platform::csv::AppendCell(out, c.value);
        EXPECT_EQ(out, c.written) << c.value;
    }
}

TEST(CsvWriterTest, RecordsEndInCrlfAndReadBackCellForCell) {
    std::string out;
    platform::csv::AppendRecord(out, {"1", "a,b", "x\r\ny", ""});
    platform::csv::AppendRecord(out, {"2", "\"", "-1", "z"});
    // Cells are joined with commas and each record ends in CRLF; an empty last cell leaves a
    // trailing comma.
    EXPECT_EQ(out, "1,\"a,b\",\"x\r\ny\",\r\n2,\"\"\"\",'-1,z\r\n");
    auto records = platform::csv::ReadAll(out);
    ASSERT_TRUE(records.has_value());
    ASSERT_EQ(records->size(), 2u);
    EXPECT_EQ((*records)[0].fields, (std::vector<std::string>{"1", "a,b", "x\r\ny", ""}));
    // The reader keeps the guard apostrophe as part of the cell, so "-1" reads back as "'-1".
    EXPECT_EQ((*records)[1].fields, (std::vector<std::string>{"2", "\"", "'-1", "z"}));
}

}  // namespace
