#include "platform/csv/csv_reader.hpp"

#include <csv.h>
#include <fmt/format.h>

#include <memory>

namespace platform::csv {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

struct Collector {
    std::vector<Record> records;
    Record current;
    size_t line = 1;             // the line of the byte being fed
    bool betweenRecords = true;  // no byte of the next record seen yet
};

void OnField(void* text, size_t length, void* data) {
    auto* collector = static_cast<Collector*>(data);
    collector->current.fields.emplace_back(static_cast<const char*>(text), length);
}

void OnRecordEnd(int /*terminator*/, void* data) {
    auto* collector = static_cast<Collector*>(data);
    collector->records.push_back(std::move(collector->current));
    collector->current = {};
    collector->betweenRecords = true;
}

struct ParserFree {
    void operator()(csv_parser* p) const {
        csv_free(p);
        delete p;
    }
};

}  // namespace

Result<std::vector<Record>> ReadAll(std::string_view text) {
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());

    std::unique_ptr<csv_parser, ParserFree> parser(new csv_parser{});
    if (csv_init(parser.get(), CSV_STRICT | CSV_STRICT_FINI) != 0) return Fail("cannot start the CSV parser");

    Collector collector;
    // One byte at a time, so that the line each record starts on is known
    // (the parser reports fields and record ends, not positions).
    for (char ch : text) {
        if (collector.betweenRecords && ch != '\r' && ch != '\n') {
            collector.betweenRecords = false;
            collector.current.line = collector.line;
        }
        if (csv_parse(parser.get(), &ch, 1, OnField, OnRecordEnd, &collector) != 1)
            return Fail(fmt::format("line {}: {}", collector.line,
                                    csv_error(parser.get()) == CSV_EPARSE ? "a double quote is out of place"
                                                                          : csv_strerror(csv_error(parser.get()))));
        if (ch == '\n') ++collector.line;
    }
    if (csv_fini(parser.get(), OnField, OnRecordEnd, &collector) != 0)
        return Fail(fmt::format("line {}: a quoted field is not closed", collector.current.line));
    return std::move(collector.records);
}

}  // namespace platform::csv
