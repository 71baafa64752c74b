/*
 * Sets up the MySQL client library and maps its errors. EnsureClientThread initialises the library
 * once per process and registers each calling thread through a thread_local object, whose
 * destructor unregisters the thread when it exits. ClientError turns a number, SQLSTATE and
 * message into an Error with an ErrorCode. IsConnectionLoss names the numbers after which a
 * connection is unusable.
 */
#include "platform/sql/client.hpp"

#include <errmsg.h>
#include <fmt/format.h>
#include <mysqld_error.h>

#include <cstring>

namespace platform::sql {
namespace {

struct ThreadRegistration {
    ThreadRegistration() { mysql_thread_init(); }
    ~ThreadRegistration() { mysql_thread_end(); }
    ThreadRegistration(const ThreadRegistration&) = delete;
    ThreadRegistration& operator=(const ThreadRegistration&) = delete;
};

}  // namespace

void EnsureClientThread() {
    // mysql_library_init is not thread-safe; a function-local static is.
    [[maybe_unused]] static const int library = mysql_library_init(0, nullptr, nullptr);
    thread_local ThreadRegistration registration;
}

Error ClientError(unsigned number, const char* sqlstate, const char* message) {
    // A null or empty SQLSTATE drops the part in parentheses, so number N with message M gives
    // "Error N: M".
    const bool hasState = sqlstate != nullptr && std::strlen(sqlstate) > 0;
    // A deadlock, a lock wait time-out or a cluster's certification failure
    // ("40001"): the transaction's work was refused and may be run again.
    const bool conflict = number == ER_LOCK_DEADLOCK || number == ER_LOCK_WAIT_TIMEOUT ||
                          (hasState && std::strcmp(sqlstate, "40001") == 0);
    // A conflict is tested first: a SQLSTATE of "40001" yields TxConflict whatever the number is.
    const ErrorCode code = conflict                         ? ErrorCode::TxConflict
                           : number == ER_DUP_ENTRY         ? ErrorCode::DuplicateKey
                           : number == ER_STATEMENT_TIMEOUT ? ErrorCode::TimedOut
                                                            : ErrorCode::Generic;
    if (!hasState) return Error(fmt::format("Error {}: {}", number, message), code);
    return Error(fmt::format("Error {} ({}): {}", number, sqlstate, message), code);
}

bool IsConnectionLoss(unsigned number) {
    switch (number) {
        case CR_SERVER_GONE_ERROR:
        case CR_SERVER_LOST:
        case CR_SERVER_LOST_EXTENDED:
        case CR_COMMANDS_OUT_OF_SYNC:
        case ER_CONNECTION_KILLED:
            return true;
        default:
            return false;
    }
}

}  // namespace platform::sql
