// A client that loops on a failing request: the server answers every
// request, but writes only a few "[ERROR]" lines a second for it, and tells
// how many it held back.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "workorders_fixture.hpp"

namespace {

using namespace workorders_test;
using namespace std::chrono_literals;

class ErrorLogLimitTest : public WorkordersTest {};

// A take naming a member that does not exist fails (500) and logs a line.
HttpResponse FailingTake(int64_t order, const std::string& token, const std::string& forwardedFor = "") {
    testing_support::HttpRequest request{"POST", "/api/workorders/" + std::to_string(order) + "/take"};
    request.headers = {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}};
    if (!forwardedFor.empty()) request.headers.emplace_back("X-Forwarded-For", forwardedFor);
    request.body = R"({"executors":[4242],"safety_checklist_items":["x"],"status":"progress"})";
    return testing_support::Send(request);
}

struct LogCount {
    int written = 0;    // lines of the failure itself
    long heldBack = 0;  // the counts the lines tell
};

// The count of held-back lines that line tells ("N more like it from ADDRESS
// held back", on a line of its own or appended in brackets); -1 when none.
long HeldBackCount(const std::string& line) {
    const size_t tail = line.find(" more like it from ");
    if (tail == std::string::npos || tail == 0 || line.find(" held back", tail) == std::string::npos) return -1;
    const size_t before = line.find_last_not_of("0123456789", tail - 1);
    if (before == tail - 1 || (line[before] != ' ' && line[before] != '(')) return -1;
    return std::stol(line.substr(before + 1, tail - before - 1));
}

// The lines of the failing takes in log, and the held-back counts they tell.
LogCount CountLines(const std::string& log) {
    LogCount count;
    const std::string failure = "[ERROR] Failed to take order: executor with ID 4242 not found";
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        if (end == std::string::npos) end = log.size();
        const std::string line = log.substr(start, end - start);
        start = end + 1;
        if (line.find("[ERROR] Failed to take order") == std::string::npos) continue;
        const long told = HeldBackCount(line);
        const bool tells = told >= 0;
        if (tells) count.heldBack += told;
        if (line.find(failure) != std::string::npos)
            ++count.written;
        else if (!tells)
            ADD_FAILURE() << "unexpected line: " << line;
    }
    return count;
}

TEST_F(ErrorLogLimitTest, ALoopOfFailingTakesWritesAFewLinesASecondAndCountsTheRest) {
    auto alice = Operator("alice");
    const int64_t order = CreateOrder(alice.token);
    Assign(order, {alice.id});

    constexpr int kLoop = 120;
    const auto began = std::chrono::steady_clock::now();
    for (int i = 0; i < kLoop; ++i) {
        auto r = FailingTake(order, alice.token);
        ASSERT_EQ(r.status, 500);
        ASSERT_EQ(r.body, ErrorBody(500, "Failed to take order"));
    }
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    // Another client, through the trusted proxy on loopback, has lines of its own.
    ASSERT_EQ(FailingTake(order, alice.token, "10.9.8.7").status, 500);

    // After a quiet second, the next line tells what the loop's last second held back.
    std::this_thread::sleep_for(1100ms);
    ASSERT_EQ(FailingTake(order, alice.token).status, 500);
    const std::string log = ServerLog();

    const LogCount lines = CountLines(log);
    // Three lines in each started second of the loop, one of the other
    // client, and the one after the pause; every request is accounted for.
    EXPECT_LE(lines.written, 3 * (static_cast<int>(seconds) + 1) + 2) << log;
    EXPECT_EQ(lines.written + lines.heldBack, kLoop + 2) << log;
    EXPECT_NE(log.find("more like it from 127.0.0.1 held back"), std::string::npos) << log;
}

}  // namespace
