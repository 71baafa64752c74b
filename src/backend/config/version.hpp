#pragma once
// The program's version, as CMake's project version sets it.

#include <string_view>

namespace config {

std::string_view Version();

}  // namespace config
