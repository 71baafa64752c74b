/*
 * Turns an equipment CSV file into import lines plus per-line rejections. The whole text is
 * checked as UTF-8 first, then parsed into records. The first record must equal
 * kEquipmentCsvHeader once each name is trimmed and passed through CodeKey. Each later record is
 * checked for its field count, then by CheckEquipment, then for its parent code. A failing record
 * is rejected with its line number and reason, and reading goes on.
 */
#include "controllers/equipment_csv.hpp"

#include <fmt/format.h>

#include "controllers/equipment_rules.hpp"
#include "platform/csv/csv_reader.hpp"
#include "platform/json/utf8.hpp"
#include "repository/equipment_repository.hpp"

namespace controllers {
namespace {

constexpr size_t kColumns = 5;

// SequenceLength gives 0 for a malformed sequence, which refuses the whole file; otherwise it
// advances by the sequence's length.
bool IsUtf8(std::string_view text) {
    for (size_t at = 0; at < text.size();) {
        const size_t n = platform::json::utf8::SequenceLength(text, at);
        if (n == 0) return false;
        at += n;
    }
    return true;
}

// The header's names, trimmed and in lower case, joined by commas.
std::string HeaderOf(const platform::csv::Record& record) {
    std::string header;
    for (size_t i = 0; i < record.fields.size(); ++i) {
        if (i > 0) header += ',';
        header += repository::CodeKey(Trimmed(record.fields[i]));
    }
    return header;
}

}  // namespace

std::expected<EquipmentCsv, std::string> ReadEquipmentCsv(std::string_view text) {
    if (!IsUtf8(text)) return std::unexpected("The file must be UTF-8 text");
    auto records = platform::csv::ReadAll(text);
    if (!records) return std::unexpected(fmt::format("The file is not valid CSV: {}", records.error().Text()));
    // An empty file has no header and is refused with the same message.
    if (records->empty() || HeaderOf(records->front()) != kEquipmentCsvHeader)
        return std::unexpected(fmt::format("The first line must be: {}", kEquipmentCsvHeader));

    EquipmentCsv csv;
    for (size_t i = 1; i < records->size(); ++i) {
        auto& record = (*records)[i];
        const auto line = static_cast<int64_t>(record.line);
        if (record.fields.size() != kColumns) {
            // The first field stands in the report as the line's code, since the record cannot be
            // split into columns.
            csv.rejected.push_back({line, record.fields.front(),
                                    fmt::format("expected {} fields, found {}", kColumns, record.fields.size())});
            continue;
        }
        // Columns follow the header order: field 3, parent_code, is kept apart from the request
        // fields, and notes is field 4.
        repository::ImportLine entry{line,
                                     {.Code = std::move(record.fields[0]),
                                      .Name = std::move(record.fields[1]),
                                      .Location = std::move(record.fields[2]),
                                      .Notes = std::move(record.fields[4])},
                                     std::move(record.fields[3])};
        // CheckEquipment trims the fields in place, so both the rejected code and the stored line
        // carry trimmed text.
        if (auto broken = CheckEquipment(entry.fields)) {
            csv.rejected.push_back({line, entry.fields.Code, std::move(*broken)});
            continue;
        }
        // A blank parent_code means no parent; any other value must have the form of an equipment
        // code.
        entry.parentCode = Trimmed(entry.parentCode);
        if (!entry.parentCode.empty() && !IsEquipmentCode(entry.parentCode)) {
            csv.rejected.push_back({line, entry.fields.Code, "parent_code is no equipment code"});
            continue;
        }
        csv.lines.push_back(std::move(entry));
    }
    return csv;
}

}  // namespace controllers
