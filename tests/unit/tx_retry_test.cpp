// Running a transaction again after a lock conflict, and which database
// errors count as one.

#include "repository/tx_retry.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/sql/client.hpp"

namespace {

using platform::Error;
using platform::ErrorCode;
using platform::Status;

// A clock that keeps each pause instead of waiting.
class PauseRecorder final : public platform::Clock {
  public:
    // Keeps a reference to the fixture's vector, which must outlive the clock. The fixture
    // declares pauses before clock_, so the vector is built first.
    explicit PauseRecorder(std::vector<std::chrono::microseconds>& pauses) : pauses_(pauses) {}
    // Fixed values: time never moves between attempts.
    TimePoint Now() const override { return {}; }
    std::chrono::system_clock::time_point WallNow() const override { return {}; }
    void Sleep(std::chrono::microseconds d) const override { pauses_.push_back(d); }

  private:
    std::vector<std::chrono::microseconds>& pauses_;
};

class RetryOnConflict : public testing::Test {
  protected:
    template <class Attempt>
    auto Retry(Attempt attempt) {
        // Passes the recording clock, so each backoff is stored in pauses instead of being slept.
        return repository::RetryOnConflict(clock_, std::move(attempt));
    }

    // An attempt that fails with the given errors in turn, then succeeds.
    auto Attempts(std::vector<Error> failures) {
        // runs counts every call. The attempt fails while run is below the number of listed
        // failures and succeeds after that, so two failures end with runs at 3.
        return [this, failures = std::move(failures)]() -> Status {
            const size_t run = runs++;
            if (run < failures.size()) return platform::Fail(failures[run]);
            return {};
        };
    }

    std::vector<std::chrono::microseconds> pauses;
    size_t runs = 0;

  private:
    PauseRecorder clock_{pauses};
};

// A deadlock wrapped in context; the retry test shows the conflict is still recognised through the
// wrapping.
Error Deadlock() {
    return Error::Wrap("failed to insert executor",
                       platform::sql::ClientError(1213, "40001", "Deadlock found when trying to get lock"));
}

TEST_F(RetryOnConflict, RunsAgainAfterConflictsUntilItSucceeds) {
    auto outcome = Retry(Attempts({Deadlock(), Deadlock()}));
    EXPECT_TRUE(outcome);
    EXPECT_EQ(runs, 3u);
    ASSERT_EQ(pauses.size(), 2u);
    // Random pauses within bounds that double: 1–4 ms, then 2–8 ms.
    EXPECT_GE(pauses[0], std::chrono::milliseconds(1));
    EXPECT_LE(pauses[0], std::chrono::milliseconds(4));
    EXPECT_GE(pauses[1], std::chrono::milliseconds(2));
    EXPECT_LE(pauses[1], std::chrono::milliseconds(8));
}

TEST_F(RetryOnConflict, GivesUpAfterTheLastAttemptWithItsError) {
    // More failures than attempts, so no attempt succeeds. The retry must stop after kTxAttempts
    // runs, with one pause fewer than that.
    std::vector<Error> failures(repository::kTxAttempts + 3, Deadlock());
    auto outcome = Retry(Attempts(failures));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().Text(), Deadlock().Text());
    EXPECT_EQ(runs, static_cast<size_t>(repository::kTxAttempts));
    EXPECT_EQ(pauses.size(), static_cast<size_t>(repository::kTxAttempts - 1));
    // Every pause stays at or under 128 ms, however many attempts there are.
    for (auto pause : pauses) EXPECT_LE(pause, std::chrono::milliseconds(128));
}

TEST_F(RetryOnConflict, ReportsOtherFailuresAtOnce) {
    // An application error, a duplicate key, a lost connection and a closed handle. Each is
    // followed by a deadlock that must never be reached.
    const Error others[] = {
        Error("executor with ID 7 is already on another job"),
        platform::sql::ClientError(1062, "23000", "Duplicate entry"),
        platform::sql::ClientError(2013, "HY000", "Lost connection to server during query"),
        Error("sql: database is closed", ErrorCode::DatabaseClosed),
    };
    for (const auto& other : others) {
        // runs is reset for each case but pauses is not, so the final check covers all four cases.
        runs = 0;
        auto outcome = Retry(Attempts({other, Deadlock()}));
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().Text(), other.Text());
        EXPECT_EQ(runs, 1u);
    }
    EXPECT_TRUE(pauses.empty());
}

TEST(ClientError, MarksDeadlocksLockWaitTimeoutsAndCertificationFailuresAsConflicts) {
    struct Case {
        unsigned number;
        const char* sqlstate;
        bool conflict;
    };
    // Conflicts in these cases: number 1213 or 1205, even with an empty SQLSTATE, or another
    // number with state 40001. A duplicate key, a missing table and a lost connection are not
    // conflicts.
    const Case cases[] = {
        {1213, "40001", true},  // deadlock, also what a cluster reports for a failed certification
        {1205, "HY000", true},  // lock wait time-out
        {1205, "", true},       {1180, "40001", true},  // any error of the serialization class
        {1062, "23000", false}, {1146, "42S02", false}, {2013, "HY000", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::sql::ClientError(c.number, c.sqlstate, "m").Is(ErrorCode::TxConflict), c.conflict)
            << c.number;
}

}  // namespace
