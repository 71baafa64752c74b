// The optional settings and the command line of the real binary: each
// refusal is one line naming the variable, the arguments it accepts, and the
// settings that change what a client or the log sees.

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "support/http_client.hpp"
#include "support/process.hpp"
#include "support/server.hpp"

namespace {

using namespace testing_support;
using namespace std::chrono_literals;

// Each case sets one bad variable on the default environment and starts the server binary with no
// arguments. The start must fail with code 1, exactly one stderr line and empty stdout.
TEST(Settings, EachInvalidValueStopsTheStartWithOneLineNamingIt) {
    struct Case {
        const char* name;
        const char* value;
        const char* line;
    };
    const Case cases[] = {
        {"LISTEN_ADDR", "8080", R"(invalid LISTEN_ADDR "8080": want host:port or :port)"},
        {"LISTEN_ADDR", "localhost:8080", R"(invalid LISTEN_ADDR "localhost:8080": the host must be an IP address)"},
        {"LISTEN_ADDR", ":65536", R"(invalid LISTEN_ADDR ":65536": the port must be a number from 0 to 65535)"},
        {"WORKER_THREADS", "0", R"(invalid WORKER_THREADS "0": want a whole number from 1 to 1024)"},
        {"WORKER_THREADS", "8 ", R"(invalid WORKER_THREADS "8 ": want a whole number from 1 to 1024)"},
        {"DB_MAX_OPEN", "-1", R"(invalid DB_MAX_OPEN "-1": want a whole number from 0 to 100000)"},
        {"DB_MAX_IDLE", "ten", R"(invalid DB_MAX_IDLE "ten": want a whole number from 0 to 100000)"},
        {"DB_CONN_LIFETIME", "1d",
         R"(invalid DB_CONN_LIFETIME "1d": want a duration such as 30s, 500ms, 5m or 1h, from 0s to 8760h)"},
        {"DB_START_ATTEMPTS", "0", R"(invalid DB_START_ATTEMPTS "0": want a whole number from 1 to 1000000)"},
        {"DB_START_PAUSE", "1500ms", R"(invalid DB_START_PAUSE "1500ms": want whole seconds)"},
        {"DB_START_PAUSE", "2h",
         R"(invalid DB_START_PAUSE "2h": want a duration such as 30s, 500ms, 5m or 1h, from 0s to 1h)"},
        {"TRUSTED_PROXIES", "10.0.0.0/8,,::1", R"(invalid TRUSTED_PROXIES "10.0.0.0/8,,::1": an empty entry)"},
        {"TRUSTED_PROXIES", "proxy.local",
         R"(invalid TRUSTED_PROXIES "proxy.local": "proxy.local" is not an IP address or network)"},
        {"METRICS", "yes", R"(invalid METRICS "yes": want on or off)"},
        {"REQUIRE_CHECKLIST_AT_TAKE", "true", R"(invalid REQUIRE_CHECKLIST_AT_TAKE "true": want on or off)"},
        {"SCHEDULER_INTERVAL", "25h",
         R"(invalid SCHEDULER_INTERVAL "25h": want a duration such as 30s, 500ms, 5m or 1h, from 0s to 24h)"},
    };
    // A new environment is built per case, so only one variable is bad at a time.
    for (const auto& tc : cases) {
        auto env = DefaultServerEnv();
        env[tc.name] = tc.value;
        auto r = RunCommand({WO_SERVER_BIN}, "", env);
        EXPECT_EQ(r.exitCode, 1) << tc.name << "=" << tc.value;
        EXPECT_EQ(r.err, std::string(tc.line) + "\n") << tc.name << "=" << tc.value;
        EXPECT_EQ(r.out, "");
    }
}

TEST(Settings, VersionHelpAndUnknownArguments) {
    auto version = RunCommand({WO_SERVER_BIN, "--version"});
    EXPECT_EQ(version.exitCode, 0);
    // The version is a single line on stdout.
    EXPECT_TRUE(version.out.starts_with("workorder-server ")) << version.out;
    EXPECT_EQ(version.out.find('\n'), version.out.size() - 1);
    EXPECT_EQ(version.err, "");

    auto help = RunCommand({WO_SERVER_BIN, "--help"});
    EXPECT_EQ(help.exitCode, 0);
    // Each setting named here must appear somewhere in the help text.
    for (const char* name :
         {"JWT_SECRET", "LISTEN_ADDR", "WORKER_THREADS", "DB_MAX_OPEN", "DB_MAX_IDLE", "DB_CONN_LIFETIME",
          "DB_START_ATTEMPTS", "DB_START_PAUSE", "TRUSTED_PROXIES", "METRICS", "REQUIRE_CHECKLIST_AT_TAKE",
          "HASH_MAX_WAIT", "LOGIN_THROTTLE_PER_NAME_TOTAL", "SCHEDULER_INTERVAL"})
        EXPECT_NE(help.out.find(name), std::string::npos) << name;

    struct Case {
        std::vector<std::string> args;
        std::string named;
    };
    for (const auto& tc : std::vector<Case>{{{"--verbose"}, "--verbose"},
                                            {{"serve"}, "serve"},
                                            {{"--version", "now"}, "now"},
                                            {{"--port", "8080"}, "--port"}}) {
        std::vector<std::string> argv{WO_SERVER_BIN};
        argv.insert(argv.end(), tc.args.begin(), tc.args.end());
        auto r = RunCommand(argv);
        // Unknown arguments exit with 2, unlike the invalid settings above, which exit with 1.
        EXPECT_EQ(r.exitCode, 2) << tc.named;
        EXPECT_EQ(r.err, "workorder-server: unknown argument \"" + tc.named + "\"; see --help\n");
        EXPECT_EQ(r.out, "") << "nothing started";
    }
}

TEST(Settings, ListenAddressAndStartAttempts) {
    auto env = DefaultServerEnv();
    env["LISTEN_ADDR"] = "127.0.0.1:8081";
    // With two attempts and no pause, the database attempts end quickly and the server still goes
    // on to listen.
    env["DB_PORT"] = "1";  // nothing listens there
    env["DB_START_ATTEMPTS"] = "2";
    env["DB_START_PAUSE"] = "0";
    ServerOptions options{env, "", false};
    ServerProcess server(options);
    ASSERT_TRUE(WaitForPort(8081, 30s)) << server.Stderr();
    // Only the configured port opens.
    EXPECT_FALSE(WaitForPort(8080, 200ms)) << "port 8080 stays closed";
    auto r = Send({"GET", "/healthz", {}, "", false}, 8081);
    EXPECT_EQ(r.status, 200);
    std::string err = server.Stderr();
    EXPECT_NE(err.find("Attempt 2: Failed to connect to database"), std::string::npos) << err;
    // Exactly two attempts are made: the second is logged and no third follows.
    EXPECT_EQ(err.find("Attempt 3:"), std::string::npos) << err;
    EXPECT_NE(err.find("failed to connect to database after 2 attempts"), std::string::npos) << err;
    EXPECT_NE(err.find("Server starting on port 8081\nFrontend available at: http://localhost:8081\n"),
              std::string::npos)
        << err;
}

// The logged client address: the forwarded one only from a trusted peer.
TEST(Settings, TrustedProxiesDecideTheLoggedClient) {
    struct Case {
        const char* proxies;  // nullptr: unset
        const char* logged;
    };
    for (const auto& tc : {Case{nullptr, "198.51.100.7"}, Case{"none", "127.0.0.1"},
                           Case{"10.0.0.0/8, 127.0.0.1", "198.51.100.7"}, Case{"10.0.0.0/8,::1", "127.0.0.1"}}) {
        auto env = DefaultServerEnv();
        if (tc.proxies != nullptr) env["TRUSTED_PROXIES"] = tc.proxies;
        ServerProcess server(ServerOptions{env});
        Get("/healthz?who", {{"X-Forwarded-For", "198.51.100.7, 10.1.1.1"}});
        std::string out;
        // Polls stdout every 20 ms, for about 2 s at most, until the access line for the marked
        // request appears.
        for (int i = 0; i < 100 && out.find("/healthz?who") == std::string::npos; ++i) {
            std::this_thread::sleep_for(20ms);
            out = server.Stdout();
        }
        // The client address is logged followed by " |".
        EXPECT_NE(out.find(std::string(" ") + tc.logged + " |"), std::string::npos)
            << (tc.proxies ? tc.proxies : "unset") << ": " << out;
    }
}

}  // namespace
