#pragma once
// The equipment register's records: a piece of equipment as read and listed,
// the body of a create or an edit, and the report of a CSV import.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "models/record.hpp"

namespace models {

// The longest values the register's columns take, in characters.
inline constexpr size_t kEquipmentCodeMaxChars = 40;
inline constexpr size_t kEquipmentNameMaxChars = 200;
inline constexpr size_t kEquipmentLocationMaxChars = 200;

std::optional<int64_t> ParseParentID(std::string_view text);
bool ParseActiveFlag(std::string_view text);

struct Equipment {
    int64_t ID = 0;
    std::string Code;
    std::string Name;
    std::string Location;
    std::optional<int64_t> ParentID;  // the line or machine that contains it
    std::string Notes;
    bool Active = true;
    std::string CreatedAt;  // "YYYY-MM-DDTHH:MM:SSZ"
    std::string UpdatedAt;
};

constexpr auto Describe(std::type_identity<Equipment>) {
    using E = Equipment;
    return Record<E>("Equipment", "equipment", Key("id", "ID", &E::ID),
                     Stored("code", "Code", &E::Code, {.chars = kEquipmentCodeMaxChars}),
                     Stored("name", "Name", &E::Name, {.chars = kEquipmentNameMaxChars}),
                     Stored("location", "Location", &E::Location, {.chars = kEquipmentLocationMaxChars}),
                     StoredAs("parentId", "ParentID", &E::ParentID, Null::Kept, ParseParentID),
                     Stored("notes", "Notes", &E::Notes, kText, Null::Empty),
                     StoredAs("active", "Active", &E::Active, Null::Error, ParseActiveFlag),
                     Computed("createdAt", "DATE_FORMAT(CreatedAt, '%Y-%m-%dT%H:%i:%sZ')", &E::CreatedAt),
                     Computed("updatedAt", "DATE_FORMAT(UpdatedAt, '%Y-%m-%dT%H:%i:%sZ')", &E::UpdatedAt));
}

// A create's or an edit's body. An edit replaces code, name, location,
// parent and notes; "active" absent keeps the flag as it is (a create makes
// active equipment).
struct EquipmentRequest {
    std::string Code;
    std::string Name;
    std::string Location;
    std::optional<int64_t> ParentID;
    std::string Notes;
    std::optional<bool> Active;
};

constexpr auto Describe(std::type_identity<EquipmentRequest>) {
    using E = EquipmentRequest;
    return UnnamedRecord<E>("EquipmentRequest", Sent("code", &E::Code), Sent("name", &E::Name),
                            Sent("location", &E::Location), Sent("parentId", &E::ParentID), Sent("notes", &E::Notes),
                            Sent("active", &E::Active));
}

// One line of an import that was not written, and why.
struct RejectedLine {
    int64_t Line = 0;
    std::string Code;
    std::string Reason;
};

constexpr auto Describe(std::type_identity<RejectedLine>) {
    using R = RejectedLine;
    return Record<R>("RejectedLine", "", Sent("line", &R::Line), Sent("code", &R::Code), Sent("reason", &R::Reason));
}

struct ImportReport {
    int64_t Created = 0;
    int64_t Updated = 0;
    std::vector<RejectedLine> Rejected;
};

constexpr auto Describe(std::type_identity<ImportReport>) {
    using R = ImportReport;
    return Record<R>("ImportReport", "", Sent("created", &R::Created), Sent("updated", &R::Updated),
                     Sent("rejected", &R::Rejected));
}

}  // namespace models
