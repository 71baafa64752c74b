#pragma once
// The field rules of a piece of equipment, shared by the JSON routes and the
// CSV import so that both refuse the same values with the same words.

#include <optional>
#include <string>

#include "models/equipment_struct.hpp"

namespace controllers {

// Trims the texts of fields, then answers the first rule they break
// ("code is required", "name must be at most 200 characters", ...), or
// nullopt when they keep every rule.
std::optional<std::string> CheckEquipment(models::EquipmentRequest& fields);

// The first rule a text field breaks ("key is required", "key must be UTF-8
// text", "key must be at most N characters"), or nullopt.
std::optional<std::string> TextRule(std::string_view key, std::string_view value, size_t maxChars, bool required);

// text without the white space around it.
std::string Trimmed(std::string_view text);

// Trims a search text and answers why it cannot be searched for ("q must be
// at most 200 characters"), or nullopt.
std::optional<std::string> CheckSearchText(std::string& text, size_t maxChars);

// The register's codes: 1 to 40 ASCII letters, digits and "-_./".
bool IsEquipmentCode(std::string_view code);

}  // namespace controllers
