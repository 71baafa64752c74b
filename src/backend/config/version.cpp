/*
 * Exposes the build's WO_VERSION macro as a string_view.
 */
#include "config/version.hpp"

namespace config {

std::string_view Version() { return WO_VERSION; }

}  // namespace config
