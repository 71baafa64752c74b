// The graceful stop of the real binary: SIGTERM or SIGINT stops accepting,
// closes idle connections (after a short grace in which a request on them is
// still answered), answers the request in flight (then closes its
// connection), closes the database and exits with status 0; a second signal
// ends the process at once; SHUTDOWN_TIMEOUT bounds the wait.
//
// The request in flight is a registration whose INSERT waits for the lock on
// a name that an open transaction of this test holds (NameLock).

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "support/connection.hpp"
#include "support/database.hpp"
#include "support/name_lock.hpp"
#include "support/server.hpp"

namespace {

using namespace testing_support;

// True when a TCP connection to 127.0.0.1:8080 is accepted now.
bool Accepting() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(8080);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

const HttpRequest kRegisterLate = Registration("late");

// The registration is waiting when its INSERT shows as a lock wait, or runs
// in the server's process list (where a wait for the key lock also shows).
bool RequestWaits() {
    if (NameLock::Waiting() > 0) return true;
    return TestDatabase::Get().Query(
               "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE "
               "'INSERT INTO members%'")[0][0] != "0";
}

TEST(GracefulStop, AnswersTheRequestInFlightClosesTheRestAndExitsWithZero) {
    for (int signal : {SIGTERM, SIGINT}) {
        const std::string name = signal == SIGTERM ? "SIGTERM" : "SIGINT";
        SCOPED_TRACE(name);
        NameLock lock("late");
        ServerProcess server(ServerOptions{DefaultServerEnv()});
        KeepAliveConnection idle;
        ASSERT_EQ(idle.Exchange({"GET", "/", {}, "", false}).status, 200);
        KeepAliveConnection busy;
        busy.Write(kRegisterLate);
        ASSERT_TRUE(Eventually(RequestWaits));

        const size_t before = server.Stderr().size();
        server.Proc().Signal(signal);
        EXPECT_TRUE(Eventually([] { return !Accepting(); })) << "still accepting connections";
        EXPECT_TRUE(idle.ClosedByServer()) << "an idle connection is closed";
        EXPECT_TRUE(server.Proc().Running()) << "the stop waits for the request in flight";

        lock.Release();
        auto answer = busy.Read();
        EXPECT_EQ(answer.status, 201) << answer.body;
        EXPECT_EQ(answer.Header("Connection"), "close");
        EXPECT_TRUE(busy.ClosedByServer());
        auto status = server.Proc().Wait(std::chrono::seconds(30));
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 0);

        const std::string log = server.Stderr().substr(before);
        const size_t received = log.find(name + " received: finishing open requests (at most 10s)\n");
        const size_t closed = log.find(" Database connection closed.\n");
        EXPECT_NE(received, std::string::npos) << log;
        EXPECT_NE(closed, std::string::npos) << log;
        EXPECT_LT(received, closed) << log;
        EXPECT_EQ(log.find("Failed to start server"), std::string::npos) << log;
        EXPECT_EQ(TestDatabase::Get().Query("SELECT COUNT(*) FROM members WHERE Name = 'late'")[0][0], "1");
    }
}

// A balancer may send on a kept-alive connection just as the stop begins: that
// request is answered, marked to close, instead of being lost with the
// connection.
TEST(GracefulStop, ARequestOnAnIdleConnectionRightAfterTheSignalIsAnswered) {
    ServerProcess server(ServerOptions{DefaultServerEnv()});
    KeepAliveConnection idle;
    ASSERT_EQ(idle.Exchange({"GET", "/healthz", {}, "", false}).status, 200);
    server.Proc().Signal(SIGTERM);
    ASSERT_TRUE(Eventually([] { return !Accepting(); }));
    auto answer = idle.Exchange({"GET", "/healthz", {}, "", false});
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.Header("Connection"), "close");
    EXPECT_TRUE(idle.ClosedByServer());
    auto status = server.Proc().Wait(std::chrono::seconds(30));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
}

TEST(GracefulStop, ASecondSignalEndsTheProcessAtOnce) {
    NameLock lock("late");
    ServerProcess server(ServerOptions{DefaultServerEnv()});
    KeepAliveConnection busy;
    busy.Write(kRegisterLate);
    ASSERT_TRUE(Eventually(RequestWaits));
    const size_t before = server.Stderr().size();
    server.Proc().Signal(SIGTERM);
    ASSERT_FALSE(server.StderrSince(before, "SIGTERM received").empty());
    server.Proc().Signal(SIGINT);
    auto status = server.Proc().Wait(std::chrono::seconds(10));
    ASSERT_TRUE(status.has_value()) << "still running after the second signal";
    EXPECT_EQ(*status, 128 + SIGINT);
    EXPECT_EQ(server.Stderr().find("Database connection closed."), std::string::npos);
    EXPECT_ANY_THROW(busy.Read()) << "the request in flight was abandoned";
}

TEST(GracefulStop, TheDeadlineClosesConnectionsThatAreStillBusy) {
    NameLock lock("late");
    auto env = DefaultServerEnv();
    env["SHUTDOWN_TIMEOUT"] = "1";
    ServerProcess server(ServerOptions{env});
    KeepAliveConnection busy;
    busy.Write(kRegisterLate);
    ASSERT_TRUE(Eventually(RequestWaits));
    const size_t before = server.Stderr().size();
    server.Proc().Signal(SIGTERM);
    EXPECT_ANY_THROW(busy.Read()) << "closed without an answer once the deadline passed";
    EXPECT_NE(
        server.StderrSince(before, "closing them").find("shutdown: 1 connections still open after 1s; closing them"),
        std::string::npos);
    // The handler still waiting on the database is waited for before the exit.
    lock.Release();
    auto status = server.Proc().Wait(std::chrono::seconds(30));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
    EXPECT_NE(server.Stderr().find(" Database connection closed.\n", before), std::string::npos);
}

TEST(GracefulStop, AnInvalidShutdownTimeoutStopsTheStart) {
    for (std::string value : {"-1", "abc", "3601", "1.5", " 5", "2h"}) {
        SCOPED_TRACE(value);
        auto env = DefaultServerEnv();
        env["SHUTDOWN_TIMEOUT"] = value;
        ServerProcess server(ServerOptions{env, "", false});
        auto status = server.Proc().Wait(std::chrono::seconds(30));
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 1);
        EXPECT_EQ(server.Stderr(), "invalid SHUTDOWN_TIMEOUT \"" + value +
                                       "\": want a duration such as 30s, 500ms, 5m or 1h, from 0s to 1h\n");
    }
    // Empty counts as unset; 0 does not wait at all.
    for (std::string value : {"", "0"}) {
        auto env = DefaultServerEnv();
        env["SHUTDOWN_TIMEOUT"] = value;
        ServerProcess server(ServerOptions{env});
        EXPECT_EQ(Send({"GET", "/", {}, "", false}).status, 200) << value;
    }
}

}  // namespace
