#include "config/db.hpp"

namespace config {

std::shared_ptr<platform::sql::DB> DB;

// Placeholders until the database layer lands.
platform::Status InitDB() { return platform::Fail("not implemented"); }
platform::Status CloseDB() { return {}; }

}  // namespace config
