#pragma once
// Makes requests wait inside the server: an open transaction that inserted a
// member name holds its lock, so a registration of that name waits in its
// INSERT until the lock is released.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/sql/sql.hpp"
#include "support/http_client.hpp"

namespace testing_support {

class NameLock {
  public:
    // Empties the test database's tables and takes the lock on `name`.
    explicit NameLock(const std::string& name);
    ~NameLock();
    NameLock(const NameLock&) = delete;
    NameLock& operator=(const NameLock&) = delete;

    // Rolls the insert back: the waiting registrations go on.
    void Release();
    // How many statements wait for a lock in the test database now.
    static int Waiting();

  private:
    std::shared_ptr<platform::sql::DB> db_;
    std::optional<platform::sql::Tx> tx_;
};

// POST /api/register of `name` with a valid password.
HttpRequest Registration(const std::string& name);

// Waits (at most `limit`) until the condition holds.
bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace testing_support
