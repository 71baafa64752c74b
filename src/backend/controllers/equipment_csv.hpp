#pragma once
// An equipment CSV file turned into import lines: a header line
// "code,name,location,parent_code,notes", then one piece of equipment a
// line. Lines that break a field rule are rejected here, with their line
// number and the rule; the file as a whole is refused only when it is not
// UTF-8 CSV with that header.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "models/equipment_struct.hpp"
#include "repository/equipment_repository.hpp"

namespace controllers {

struct EquipmentCsv {
    std::vector<repository::ImportLine> lines;
    std::vector<models::RejectedLine> rejected;
};

inline constexpr std::string_view kEquipmentCsvHeader = "code,name,location,parent_code,notes";

// The lines of the file, or the message that refuses it.
std::expected<EquipmentCsv, std::string> ReadEquipmentCsv(std::string_view text);

}  // namespace controllers
