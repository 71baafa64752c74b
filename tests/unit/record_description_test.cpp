// One description per record: the JSON keys, the columns of reads, the
// INSERT and UPDATE texts with their bound values, and the size limits all
// come from it.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

#include "models/record.hpp"
#include "models/working_hours.hpp"
#include "platform/json/json.hpp"

namespace models {

// A record with every kind of field: a generated key, a column read through
// a conversion, a field that travels in JSON only, and two limits.
struct Gauge {
    int64_t ID = 0;
    std::string Name;
    std::optional<int64_t> Reading;
    std::string Note;
    std::string Unit;
    std::optional<std::string> Label;
};

inline std::optional<int64_t> FirstNumber(std::string_view text) { return ParseWorkingHours(text); }

constexpr auto Describe(std::type_identity<Gauge>) {
    using G = Gauge;
    return Record<G>("Gauge", "gauges", Key("id", "ID", &G::ID), Stored("name", "Name", &G::Name, kText),
                     StoredAs("reading", "Reading", &G::Reading, Null::Kept, FirstNumber), Sent("note", &G::Note),
                     Stored("unit", "Unit", &G::Unit, Fit{.chars = 3}),
                     Stored("label", "Label", &G::Label, {}, Null::Kept, platform::json::kOmitEmpty));
}

}  // namespace models

namespace {

using models::Gauge;

TEST(RecordDescription, WritesSetOnlyTheWrittenColumnsInDescriptionOrder) {
    EXPECT_EQ(models::InsertInto<Gauge>(), "INSERT INTO gauges (Name, Unit, Label) VALUES (?, ?, ?)");
    EXPECT_EQ(models::UpdateOf<Gauge>("WHERE ID = ?"), "UPDATE gauges SET Name = ?, Unit = ?, Label = ? WHERE ID = ?");

    Gauge g{.ID = 9, .Name = "boiler", .Reading = 4, .Note = "n", .Unit = "bar", .Label = std::nullopt};
    auto values = models::ValuesOf(g, int64_t{9});
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(std::get<std::string_view>(values[0]), "boiler");
    EXPECT_EQ(std::get<std::string_view>(values[1]), "bar");
    EXPECT_TRUE(std::holds_alternative<std::monostate>(values[2])) << "an absent value is bound as NULL";
    EXPECT_EQ(std::get<int64_t>(values[3]), 9);
}

TEST(RecordDescription, ReadsNameEveryStoredColumnAndJsonEveryField) {
    EXPECT_EQ(platform::sql::Select(models::ColumnsOf<Gauge>(), "FROM gauges"),
              "SELECT ID, Name, Reading, Unit, Label FROM gauges");
    Gauge g{.ID = 1, .Name = "a", .Reading = std::nullopt, .Note = "n", .Unit = "u", .Label = std::nullopt};
    EXPECT_EQ(platform::json::Encode(g), R"({"id":1,"name":"a","reading":null,"note":"n","unit":"u"})");
    auto decoded = platform::json::Decode<Gauge>(R"({"name":"b","note":"m","label":"x"})");
    ASSERT_TRUE(decoded) << decoded.error().Text();
    EXPECT_EQ(decoded->Name, "b");
    EXPECT_EQ(decoded->Note, "m");
    EXPECT_EQ(decoded->Label, "x");
}

TEST(RecordDescription, TheFirstValueThatDoesNotFitIsNamedByItsKey) {
    struct Case {
        std::string name;
        std::string unit;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {"boiler", "bar", std::nullopt},
        {std::string(65535, 'x'), "bär", std::nullopt},  // characters, not bytes, for the indexed column
        {std::string(65536, 'x'), "bar", "name must be at most 65535 bytes"},
        {"boiler", "bars", "unit must be at most 3 characters"},
        {std::string(65536, 'x'), "bars", "name must be at most 65535 bytes"},
    };
    for (const auto& c : cases) {
        Gauge g{.Name = c.name, .Unit = c.unit};
        EXPECT_EQ(models::Oversized(g), c.want) << c.name.size() << " " << c.unit;
    }
}

}  // namespace
