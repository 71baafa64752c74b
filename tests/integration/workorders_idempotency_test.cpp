// Creates sent with an Idempotency-Key header happen once per key: a repeat
// gets the first answer back and creates nothing, the key with another body
// is refused, and requests racing with one key make one order. On tables
// without idempotency_keys (the data-model schema) the header is ignored and
// the server says so once at start.

#include <atomic>
#include <thread>

#include "workorders_fixture.hpp"

namespace workorders_test {
namespace {

using testing_support::HttpRequest;
using testing_support::Send;

// A complete order body that the create route accepts; every expected 201 in these tests is sent
// with it.
const std::string kBody =
    R"({"priority":"high","requester":"Ann","location":"Hall 2","device":"Press 4","problem":"Leaks oil"})";
// Differs from kBody only in priority, "low" against "high", so a reused key with this body tests
// that a change to any one field makes it a different request.
const std::string kOtherBody =
    R"({"priority":"low","requester":"Ann","location":"Hall 2","device":"Press 4","problem":"Leaks oil"})";
const std::string kKey = "6f1c2a0e-8d4b-4c3e-9a57-2b1f0e7d9c31";

// Before each test, the idempotency_keys table is emptied where the schema has one, and an Admin
// is created whose token Create sends when no other token is given.
class IdempotencyTest : public WorkordersTest {
  protected:
    void SetUp() override {
        WorkordersTest::SetUp();
        // Without the truncate, a key stored by an earlier test could replay that test's answer
        // here. On the data-model schema the table does not exist, so the statement is not run.
        if (!TestDatabase::OtherSchema()) Db().Exec("TRUNCATE TABLE idempotency_keys");
        admin_ = Admin("keeper");
    }

    // An empty token means admin_'s token. An empty key sends no Idempotency-Key header at all,
    // which is how the tests send creates without a key.
    HttpResponse Create(const std::string& body, const std::string& key, const std::string& token = "") const {
        HttpRequest r{"POST", "/api/workorders", {{"Content-Type", "application/json"}}, body, true};
        r.headers.emplace_back("Authorization", "Bearer " + (token.empty() ? admin_.token : token));
        if (!key.empty()) r.headers.emplace_back("Idempotency-Key", key);
        return Send(r);
    }

    // Counts rows in the orders table itself, so a replay that looked right but still inserted a
    // row would be caught.
    static int64_t OrderCount() { return std::stoll(Scalar("SELECT COUNT(*) FROM orders")); }
    static int64_t IdOf(const HttpResponse& r) { return Json(r).at("data").at("id").as_int64(); }

    Caller admin_;
};

TEST_F(IdempotencyTest, ARepeatAnswersTheFirstStatusAndIdAndCreatesNothing) {
    if (TestDatabase::OtherSchema()) GTEST_SKIP() << "the data-model schema has no idempotency_keys";
    // The first create with a key does the real work, so its answer must not carry the replay
    // header.
    auto first = Create(kBody, kKey);
    ASSERT_EQ(first.status, 201) << first.body;
    EXPECT_FALSE(first.HasHeader("Idempotent-Replayed"));
    // Two repeats, each of which must return the first body byte for byte, status 201 and
    // Idempotent-Replayed: true.
    for (int i = 0; i < 2; ++i) {
        auto again = Create(kBody, kKey);
        EXPECT_EQ(again.status, 201) << again.body;
        EXPECT_EQ(again.body, first.body);
        EXPECT_EQ(again.Header("Idempotent-Replayed"), "true");
    }
    // Three creates with one key leave one order, and the key table holds a single row pairing
    // that order's id with status 201.
    EXPECT_EQ(OrderCount(), 1);
    EXPECT_EQ(Rows("SELECT OrderID, Status FROM idempotency_keys"),
              (std::vector<std::vector<std::string>>{{std::to_string(IdOf(first)), "201"}}));

    // Another key, or none, is another order, as before.
    EXPECT_EQ(Create(kBody, "another-key").status, 201);
    EXPECT_EQ(Create(kBody, "").status, 201);
    EXPECT_EQ(Create(kBody, "").status, 201);
    // 1 order from kKey, 1 from "another-key" and 2 from the two creates without a key: without
    // the header, nothing is treated as a repeat.
    EXPECT_EQ(OrderCount(), 4);
}

TEST_F(IdempotencyTest, TheKeyWithAnotherBodyOrFromAnotherMemberIsRefused) {
    if (TestDatabase::OtherSchema()) GTEST_SKIP() << "the data-model schema has no idempotency_keys";
    ASSERT_EQ(Create(kBody, kKey).status, 201);
    auto other = Admin("second-keeper");
    // First kOtherBody with the default token (same member, other body), then kBody with
    // second-keeper's token (same body, other member). Both must get the same 422 message.
    for (const auto& [body, token] : {std::pair{kOtherBody, std::string()}, std::pair{kBody, other.token}}) {
        auto r = Create(body, kKey, token);
        EXPECT_EQ(r.status, 422);
        EXPECT_EQ(r.body, ErrorBody(422, "Idempotency-Key was already used with a different request"));
    }
    EXPECT_EQ(OrderCount(), 1);
}

TEST_F(IdempotencyTest, InvalidKeysAndInvalidBodiesAreRefusedBeforeAnythingIsStored) {
    if (TestDatabase::OtherSchema()) GTEST_SKIP() << "the data-model schema has no idempotency_keys";
    const std::string details = "the key must be 1 to 191 visible ASCII characters";
    // A 192-character key is one over the 191 limit, "two words" holds a blank, and the last key
    // holds non-ASCII bytes.
    for (const std::string& key : {std::string(192, 'k'), std::string("two words"), std::string("caf\xc3\xa9")}) {
        auto r = Create(kBody, key);
        EXPECT_EQ(r.status, 400) << key;
        EXPECT_EQ(r.body, ErrorBody(400, "Invalid Idempotency-Key header", details));
    }
    // A refused body records nothing: the key still creates once the body is right.
    EXPECT_EQ(Create(R"({"priority":"high"})", kKey).status, 400);
    // Had the refused request stored the key, this create would be replayed or refused as a
    // different request. A 201 and one order show that nothing was kept.
    EXPECT_EQ(Create(kBody, kKey).status, 201);
    EXPECT_EQ(OrderCount(), 1);
}

TEST_F(IdempotencyTest, RequestsSentAtOnceWithOneKeyCreateOneOrder) {
    if (TestDatabase::OtherSchema()) GTEST_SKIP() << "the data-model schema has no idempotency_keys";
    // Each round appends -0 to -4 to kKey, so every round races on a key that was never used.
    // After round r there are r + 1 orders.
    for (int round = 0; round < 5; ++round) {
        const std::string key = kKey + "-" + std::to_string(round);
        constexpr int kSenders = 6;
        std::vector<HttpResponse> answers(kSenders);
        // Each thread counts itself in and spins until all six have, so the six creates start as
        // close together as the threads allow.
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < kSenders; ++i)
            threads.emplace_back([&, i] {
                ready.fetch_add(1);
                while (ready.load() < kSenders) std::this_thread::yield();
                // Each thread writes only its own slot, so answers needs no lock, and join makes
                // the writes visible to the main thread.
                answers[i] = Create(kBody, key);
            });
        for (auto& t : threads) t.join();
        for (const auto& a : answers) {
            ASSERT_EQ(a.status, 201) << a.body;
            // Every sender gets 201 with the same id, whether it created the order or received the
            // stored answer.
            EXPECT_EQ(IdOf(a), IdOf(answers[0]));
        }
        EXPECT_EQ(OrderCount(), round + 1);
    }
}

TEST_F(IdempotencyTest, WithoutTheTableTheHeaderIsIgnoredAndTheStartSaysSo) {
    if (!TestDatabase::OtherSchema()) GTEST_SKIP() << "db/schema.sql has idempotency_keys";
    const std::string warning = "repeated creates sent with an Idempotency-Key cannot be detected";
    auto log = WholeServerLog();
    EXPECT_NE(log.find(warning), std::string::npos) << log;
    // find and rfind return the same position only when the warning appears exactly once.
    EXPECT_EQ(log.find(warning), log.rfind(warning)) << "said once";
    for (int i = 0; i < 2; ++i) {
        auto r = Create(kBody, kKey);
        EXPECT_EQ(r.status, 201) << r.body;
        EXPECT_FALSE(r.HasHeader("Idempotent-Replayed"));
    }
    // With the header ignored, each of the two sends creates an order, and neither is marked as a
    // replay.
    EXPECT_EQ(OrderCount(), 2);
}

}  // namespace
}  // namespace workorders_test
