// GET /api/events: each committed event reaches every open stream whose
// member may see its order, within a second and in order; a stream resumes
// after Last-Event-ID without loss or repeats; an event whose id was taken
// before another's but that commits after it is still delivered; the
// limits per member and in all; a graceful stop ends the streams; on tables
// without order_events the route answers 501.

#include <csignal>
#include <optional>

#include "platform/sql/sql.hpp"
#include "support/raw_socket.hpp"
#include "workorders_fixture.hpp"

namespace workorders_test {
namespace {

using namespace std::chrono_literals;

constexpr int kMaxPerMember = 2;
constexpr int kMaxStreams = 4;

const std::map<std::string, std::string> kSettings = {
    {"EVENTS_POLL_INTERVAL", "100ms"},
    {"EVENTS_HEARTBEAT", "300ms"},
    {"EVENTS_MAX_PER_MEMBER", std::to_string(kMaxPerMember)},
    {"EVENTS_MAX_STREAMS", std::to_string(kMaxStreams)},
};

struct Message {
    int64_t id = 0;
    boost::json::object data;
};

// One GET /api/events over a socket of its own, read as it arrives.
class EventStream {
  public:
    explicit EventStream(const std::string& token, std::optional<int64_t> lastEventID = std::nullopt) {
        std::string request = "GET /api/events HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer " + token + "\r\n";
        if (lastEventID) request += "Last-Event-ID: " + std::to_string(*lastEventID) + "\r\n";
        socket_.Send(request + "\r\n");
        auto end = std::chrono::steady_clock::now() + 5s;
        while (buffer_.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < end)
            if (!ReadMore(100ms)) break;
        auto headEnd = buffer_.find("\r\n\r\n");
        if (headEnd == std::string::npos) return;
        head_ = buffer_.substr(0, headEnd + 2);
        buffer_.erase(0, headEnd + 4);
        status_ = std::stoi(head_.substr(9, 3));
        // A refusal is an ordinary answer: read its whole body.
        if (auto at = head_.find("Content-Length: "); at != std::string::npos) {
            const size_t length = std::stoul(head_.substr(at + 16));
            while (buffer_.size() < length && ReadMore(100ms)) {
            }
        }
    }

    int Status() const { return status_; }
    const std::string& Head() const { return head_; }
    // The body read so far (a refusal's JSON, or the raw stream).
    const std::string& Rest() const { return buffer_; }

    // The next `count` messages, waiting at most `wait` for them all.
    std::vector<Message> Next(size_t count, std::chrono::milliseconds wait = 1000ms) {
        std::vector<Message> out;
        auto end = std::chrono::steady_clock::now() + wait;
        while (out.size() < count) {
            if (auto message = Parse()) {
                out.push_back(std::move(*message));
                continue;
            }
            if (std::chrono::steady_clock::now() >= end || !ReadMore(50ms)) break;
        }
        return out;
    }
    // Reads for `wait` and answers every message that came.
    std::vector<Message> Drain(std::chrono::milliseconds wait) {
        auto end = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < end && ReadMore(50ms)) {
        }
        std::vector<Message> out;
        while (auto message = Parse()) out.push_back(std::move(*message));
        return out;
    }
    // True when the server closes the stream within wait.
    bool ClosedWithin(std::chrono::milliseconds wait) {
        auto end = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < end)
            if (!ReadMore(50ms)) return true;
        return false;
    }
    size_t Comments() const { return comments_; }

  private:
    bool ReadMore(std::chrono::milliseconds wait) {
        if (closed_) return false;
        std::string more;
        bool open = socket_.Read(more, wait);
        buffer_ += more;
        closed_ = !open;
        return open;
    }
    // Takes one event message off the buffer, counting comments on the way.
    std::optional<Message> Parse() {
        for (;;) {
            auto end = buffer_.find("\n\n");
            if (end == std::string::npos) return std::nullopt;
            std::string block = buffer_.substr(0, end);
            buffer_.erase(0, end + 2);
            if (block.starts_with(":")) {
                ++comments_;
                continue;
            }
            Message m;
            auto dataAt = block.find("\ndata: ");
            EXPECT_TRUE(block.starts_with("id: ") && dataAt != std::string::npos) << block;
            if (dataAt == std::string::npos) return std::nullopt;
            m.id = std::stoll(block.substr(4, dataAt - 4));
            m.data = boost::json::parse(block.substr(dataAt + 7)).as_object();
            return m;
        }
    }

    testing_support::RawSocket socket_;
    std::string buffer_;
    std::string head_;
    int status_ = 0;
    bool closed_ = false;
    size_t comments_ = 0;
};

std::vector<int64_t> IDs(const std::vector<Message>& messages) {
    std::vector<int64_t> ids;
    for (const auto& m : messages) ids.push_back(m.id);
    return ids;
}

std::vector<std::string> Kinds(const std::vector<Message>& messages) {
    std::vector<std::string> kinds;
    for (const auto& m : messages) kinds.emplace_back(m.data.at("kind").as_string());
    return kinds;
}

class LiveEventsTest : public WorkordersTest {
  protected:
    static void SetUpTestSuite() { StartServer(kSettings); }
    void SetUp() override {
        WorkordersTest::SetUp();
        if (TestDatabase::OtherSchema()) GTEST_SKIP() << "the data-model schema has no order_events";
        // Streams of the test before have left; their places are free again
        // once the follower has noticed.
        std::this_thread::sleep_for(300ms);
    }
    static HttpResponse Comment(int64_t order, const std::string& text, const std::string& token) {
        return SendJson("POST", "/api/workorders/" + std::to_string(order) + "/comments",
                        boost::json::serialize(boost::json::object{{"text", text}}), token);
    }
    static HttpResponse AssignThroughApi(int64_t order, int64_t member, const std::string& token) {
        return SendJson("PUT", "/api/workorders/" + std::to_string(order) + "/executors",
                        R"({"executors":[)" + std::to_string(member) + "]}", token);
    }
    static boost::json::array History(int64_t order, const std::string& token) {
        auto r = SendJson("GET", "/api/workorders/" + std::to_string(order) + "/history", "", token);
        EXPECT_EQ(r.status, 200) << r.body;
        return Json(r).at("data").as_array();
    }
    static int64_t LastEventID() { return std::stoll(Scalar("SELECT COALESCE(MAX(ID), 0) FROM order_events")); }
};

TEST_F(LiveEventsTest, ChangesReachAnOpenStreamWithinASecondInOrderAsTheHistoryTellsThem) {
    auto chief = Admin("chief");
    auto alice = Operator("alice");
    EventStream stream(chief.token);
    ASSERT_EQ(stream.Status(), 200) << stream.Head() << stream.Rest();
    EXPECT_NE(stream.Head().find("Content-Type: text/event-stream\r\n"), std::string::npos) << stream.Head();
    EXPECT_NE(stream.Head().find("Cache-Control: no-cache\r\n"), std::string::npos) << stream.Head();
    EXPECT_NE(stream.Head().find("X-Accel-Buffering: no\r\n"), std::string::npos) << stream.Head();
    EXPECT_EQ(stream.Head().find("Content-Length"), std::string::npos) << stream.Head();

    const int64_t order = CreateOrder(alice.token);
    auto created = stream.Next(1);
    ASSERT_EQ(Kinds(created), std::vector<std::string>{"create"});
    ASSERT_EQ(AssignThroughApi(order, alice.id, chief.token).status, 200);
    ASSERT_EQ(Comment(order, "seal kit ordered", alice.token).status, 201);
    auto later = stream.Next(2);
    EXPECT_EQ(Kinds(later), (std::vector<std::string>{"assign", "comment"}));

    // Each message is the history's event object, under its own id.
    auto history = History(order, chief.token);
    ASSERT_EQ(history.size(), 3u);
    std::vector<Message> all = created;
    all.insert(all.end(), later.begin(), later.end());
    for (size_t i = 0; i < all.size() && i < history.size(); ++i) {
        EXPECT_EQ(all[i].data, history[i].as_object());
        EXPECT_EQ(all[i].id, history[i].at("id").as_int64());
    }

    // A quiet stream carries heartbeat comments.
    EXPECT_TRUE(stream.Drain(700ms).empty());
    EXPECT_GE(stream.Comments(), 1u);
}

TEST_F(LiveEventsTest, AnOperatorHearsOnlyOfOrdersTheyMayList) {
    auto chief = Admin("chief");
    auto alice = Operator("alice");
    auto bob = Operator("bob");
    EventStream aliceStream(alice.token);
    EventStream chiefStream(chief.token);
    ASSERT_EQ(aliceStream.Status(), 200);

    const int64_t bobs = CreateOrder(bob.token);
    const int64_t alices = CreateOrder(alice.token);
    ASSERT_EQ(Comment(bobs, "bob's note", bob.token).status, 201);
    // Who may see an event is judged when the instance reads it: bob's
    // events are read before alice is assigned to his order...
    std::this_thread::sleep_for(400ms);
    // ...and from then on she may list it.
    ASSERT_EQ(AssignThroughApi(bobs, alice.id, chief.token).status, 200);

    auto heard = aliceStream.Next(2);
    ASSERT_EQ(Kinds(heard), (std::vector<std::string>{"create", "assign"}));
    EXPECT_EQ(heard[0].data.at("orderId").as_int64(), alices);
    EXPECT_EQ(heard[1].data.at("orderId").as_int64(), bobs);
    EXPECT_TRUE(aliceStream.Drain(400ms).empty()) << "bob's earlier events are not alice's";
    EXPECT_EQ(Kinds(chiefStream.Next(4)), (std::vector<std::string>{"create", "create", "comment", "assign"}));

    // Other roles have no stream.
    auto guest = WithRole("guest", "Viewer");
    EventStream refused(guest.token);
    EXPECT_EQ(refused.Status(), 403);
}

TEST_F(LiveEventsTest, ResumingAfterLastEventIDSendsWhatWasMissedThenTheLiveEventsOnce) {
    auto chief = Admin("chief");
    const int64_t order = CreateOrder(chief.token);
    const int64_t first = LastEventID();
    ASSERT_EQ(Comment(order, "one", chief.token).status, 201);
    ASSERT_EQ(Comment(order, "two", chief.token).status, 201);

    EventStream resumed(chief.token, first);
    ASSERT_EQ(resumed.Status(), 200);
    auto missed = resumed.Next(2);
    ASSERT_EQ(missed.size(), 2u);
    EXPECT_EQ(missed[0].data.at("details").at("text"), "one");
    EXPECT_EQ(missed[1].data.at("details").at("text"), "two");
    ASSERT_EQ(Comment(order, "three", chief.token).status, 201);
    auto live = resumed.Drain(800ms);
    ASSERT_EQ(live.size(), 1u) << "the live feed repeats nothing the catch-up sent";
    EXPECT_EQ(live[0].data.at("details").at("text"), "three");

    // From the newest id on, nothing but what comes next.
    EventStream current(chief.token, LastEventID());
    EXPECT_TRUE(current.Drain(400ms).empty());

    for (const char* header : {"x", "-1", "12abc"}) {
        auto r = testing_support::Send(
            {"GET", "/api/events", {{"Authorization", "Bearer " + chief.token}, {"Last-Event-ID", header}}, "", true});
        EXPECT_EQ(r.status, 400) << header;
        EXPECT_EQ(r.body, ErrorBody(400, "Invalid Last-Event-ID")) << header;
    }
}

// Opens a database handle of the test's own, as the server's account.
std::shared_ptr<platform::sql::DB> OpenDatabase() {
    const auto& env = TestDatabase::Get().Env();
    auto db = platform::sql::DB::Open(env.at("DB_USER") + ":" + env.at("DB_PASSWORD") + "@tcp(" + env.at("DB_HOST") +
                                      ":" + env.at("DB_PORT") + ")/" + env.at("DB_NAME"));
    EXPECT_TRUE(db) << db.error().Text();
    return *db;
}

TEST_F(LiveEventsTest, AnEventThatCommitsAfterOneWithAHigherIDIsStillDelivered) {
    auto chief = Admin("chief");
    const int64_t order = CreateOrder(chief.token);
    EventStream stream(chief.token);
    ASSERT_EQ(stream.Status(), 200);
    // The order's creation may still reach the stream, just opened.
    stream.Drain(300ms);

    // A transaction takes the next id and holds it open...
    auto db = OpenDatabase();
    auto held = db->Begin(platform::sql::Isolation::ReadCommitted);
    ASSERT_TRUE(held) << held.error().Text();
    auto inserted = held->Exec(
        "INSERT INTO order_events (OrderID, Kind, MemberID, MemberName, At, Details) "
        "VALUES (?, 'comment', ?, 'chief', UTC_TIMESTAMP(6), '{\"text\":\"late\"}')",
        {order, chief.id});
    ASSERT_TRUE(inserted) << inserted.error().Text();
    const int64_t lateID = inserted->lastInsertId;
    // ...while a change with a higher id commits and is delivered.
    ASSERT_EQ(Comment(order, "early", chief.token).status, 201);
    auto early = stream.Next(1);
    ASSERT_EQ(early.size(), 1u);
    EXPECT_GT(early[0].id, lateID);
    std::this_thread::sleep_for(500ms);  // several polls pass the gap

    ASSERT_TRUE(held->Commit());
    auto late = stream.Next(1);
    ASSERT_EQ(IDs(late), std::vector<int64_t>{lateID});
    EXPECT_EQ(late[0].data.at("details").at("text"), "late");

    // A board that had the early event only, resuming after it, gets the
    // late one too.
    EventStream resumed(chief.token, early[0].id);
    EXPECT_EQ(IDs(resumed.Next(1)), std::vector<int64_t>{lateID});
    EXPECT_TRUE(resumed.Drain(300ms).empty());
}

TEST_F(LiveEventsTest, StreamsAreLimitedPerMemberAndInAll) {
    auto alice = Operator("alice");
    std::vector<std::unique_ptr<EventStream>> open;
    for (int i = 0; i < kMaxPerMember; ++i) {
        open.push_back(std::make_unique<EventStream>(alice.token));
        ASSERT_EQ(open.back()->Status(), 200);
    }
    EventStream tooManyOfHers(alice.token);
    EXPECT_EQ(tooManyOfHers.Status(), 429);
    EXPECT_EQ(tooManyOfHers.Rest(), ErrorBody(429, "Too many open event streams for this member"));

    auto bob = Operator("bob");
    for (int i = kMaxPerMember; i < kMaxStreams; ++i) {
        open.push_back(std::make_unique<EventStream>(bob.token));
        ASSERT_EQ(open.back()->Status(), 200);
    }
    auto carol = Operator("carol");
    EventStream overAll(carol.token);
    EXPECT_EQ(overAll.Status(), 503);
    EXPECT_NE(overAll.Head().find("Retry-After: 5\r\n"), std::string::npos) << overAll.Head();
    EXPECT_EQ(overAll.Rest(), ErrorBody(503, "Too many open event streams, please try again later"));

    // A stream that closes gives its place back.
    open.front().reset();
    std::this_thread::sleep_for(300ms);
    EventStream again(alice.token);
    EXPECT_EQ(again.Status(), 200);
}

// A follower that reads seldom, so a stream can resume after an id it has
// not read yet.
class LiveEventsSlowFollowerTest : public LiveEventsTest {
  protected:
    static void SetUpTestSuite() {
        auto settings = kSettings;
        settings["EVENTS_POLL_INTERVAL"] = "1500ms";
        StartServer(settings);
    }
};

TEST_F(LiveEventsSlowFollowerTest, ResumingAfterAnIDTheFollowerHasNotReadRepeatsNothing) {
    auto chief = Admin("chief");
    // The first stream starts the follower, which reads the table at once
    // and then not for another poll interval.
    EventStream starter(chief.token);
    ASSERT_EQ(starter.Status(), 200);
    const int64_t order = CreateOrder(chief.token);
    const int64_t created = LastEventID();
    ASSERT_EQ(Comment(order, "one", chief.token).status, 201);

    EventStream resumed(chief.token, created);
    ASSERT_EQ(resumed.Status(), 200);
    auto missed = resumed.Next(1);
    ASSERT_EQ(missed.size(), 1u);
    EXPECT_EQ(missed[0].data.at("details").at("text"), "one");
    ASSERT_EQ(Comment(order, "two", chief.token).status, 201);
    auto live = resumed.Drain(3500ms);
    ASSERT_EQ(live.size(), 1u) << "the order's creation, which the client had, is not sent again";
    EXPECT_EQ(live[0].data.at("details").at("text"), "two");
}

class LiveEventsStopTest : public WorkordersTest {
  protected:
    static void SetUpTestSuite() { StartServer(kSettings); }
};

TEST_F(LiveEventsStopTest, AGracefulStopEndsTheStreamsAtOnce) {
    if (TestDatabase::OtherSchema()) GTEST_SKIP() << "the data-model schema has no order_events";
    auto chief = Admin("chief");
    EventStream first(chief.token);
    EventStream second(chief.token);
    ASSERT_EQ(first.Status(), 200);
    ASSERT_EQ(second.Status(), 200);
    const auto signalled = std::chrono::steady_clock::now();
    Server().Proc().Signal(SIGTERM);
    EXPECT_TRUE(first.ClosedWithin(2s));
    EXPECT_TRUE(second.ClosedWithin(2s));
    EXPECT_TRUE(Server().Proc().Wait(3s).has_value()) << "the server exits well within SHUTDOWN_TIMEOUT";
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, 5s);
}

class LiveEventsNotKeptTest : public WorkordersTest {};

TEST_F(LiveEventsNotKeptTest, WithoutOrderEventsTheStreamAnswers501) {
    if (!TestDatabase::OtherSchema()) GTEST_SKIP() << "the full schema keeps order_events";
    auto chief = Admin("chief");
    EventStream stream(chief.token);
    EXPECT_EQ(stream.Status(), 501);
    EXPECT_EQ(stream.Rest(), ErrorBody(501, "This server does not keep the history of work orders"));
}

}  // namespace
}  // namespace workorders_test
