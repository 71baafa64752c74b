// A table's presence: taken as there for good once seen, asked again at most
// once per interval while missing (warned of once), and never concluded from
// a database that could not be asked.

#include "repository/table_presence.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>

#include "platform/clock.hpp"

namespace {

using namespace std::chrono_literals;

class TablePresenceTest : public ::testing::Test {
  protected:
    // The database's next answers: true, false, or an error (nullopt).
    void Answer(std::initializer_list<std::optional<bool>> answers) { answers_.assign(answers); }

    platform::Result<bool> Probe() {
        ++probes_;
        if (answers_.empty()) return platform::Fail("no answer scripted");
        auto next = answers_.front();
        answers_.pop_front();
        if (!next) return platform::Fail("database down");
        return *next;
    }

    std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>();
    repository::TablePresence presence_{[this] { return Probe(); }, clock_, 5s, "table t is missing"};
    std::deque<std::optional<bool>> answers_;
    int probes_ = 0;
};

TEST_F(TablePresenceTest, ATableSeenOnceIsNeverAskedForAgain) {
    Answer({true});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(presence_.Present(), true);
    EXPECT_EQ(probes_, 1);
}

TEST_F(TablePresenceTest, AMissingTableIsAskedForAgainOncePerIntervalAndWarnedOfOnce) {
    Answer({false, false, true});
    testing::internal::CaptureStderr();
    EXPECT_EQ(presence_.Present(), false);
    clock_->Advance(4s);
    EXPECT_EQ(presence_.Present(), false);
    EXPECT_EQ(probes_, 1);
    clock_->Advance(1s);
    EXPECT_EQ(presence_.Present(), false);
    EXPECT_EQ(probes_, 2);
    clock_->Advance(5s);
    EXPECT_EQ(presence_.Present(), true);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(probes_, 3);
    EXPECT_NE(log.find("table t is missing"), std::string::npos) << log;
    EXPECT_EQ(log.find("table t is missing"), log.rfind("table t is missing")) << log;
}

TEST_F(TablePresenceTest, ADatabaseThatCannotBeAskedDecidesNothing) {
    Answer({std::nullopt, std::nullopt, true});
    testing::internal::CaptureStderr();
    EXPECT_FALSE(presence_.Present());
    // The next caller asks at once, without waiting for an interval.
    EXPECT_FALSE(presence_.Present());
    EXPECT_EQ(presence_.Present(), true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "no warning without the database's word";
    EXPECT_EQ(probes_, 3);
}

}  // namespace
