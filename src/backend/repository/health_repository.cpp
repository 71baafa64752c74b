#include "repository/health_repository.hpp"

#include <cstdint>

namespace repository {

platform::Status SelectOne(const std::shared_ptr<platform::sql::DB>& db) {
    if (!db) return platform::Fail("no database handle (the connection settings could not be parsed)");
    int64_t one = 0;
    if (auto st = db->QueryRow("SELECT 1").Scan(one); !st) return st;
    if (one != 1) return platform::Fail("SELECT 1 answered " + std::to_string(one));
    return {};
}

}  // namespace repository
