// workorder-admin: operator tasks that the HTTP API deliberately does not
// offer. Admin members exist only through this tool.
//
//   workorder-admin create-admin NAME
//   workorder-admin migrate [--wait SECONDS]
//   workorder-admin run-schedules [--at 2027-01-31T06:00:00Z]
//
// The password is read from the terminal without echo, or as the first line
// of standard input when that is not a terminal. The database is reached
// through the same DB_* variables as the server, with one attempt; `migrate
// --wait` keeps trying for that long, for a container started together with
// its database.

#include <fmt/format.h>
#include <termios.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "config/settings.hpp"
#include "controllers/account_rules.hpp"
#include "models/member_struct.hpp"
#include "models/vocabulary.hpp"
#include "platform/crypto/bcrypt.hpp"
#include "platform/sql/sql.hpp"
#include "repository/member_repository.hpp"
#include "repository/migrations.hpp"
#include "repository/order_history.hpp"
#include "repository/schedule_repository.hpp"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

int Fail(std::string_view message) {
    std::cerr << "workorder-admin: " << message << '\n';
    return kExitFailure;
}

// Turns terminal echo off for its lifetime.
class EchoOff {
  public:
    EchoOff() {
        if (tcgetattr(STDIN_FILENO, &saved_) != 0) return;
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff() {
        if (active_) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

  private:
    termios saved_{};
    bool active_ = false;
};

std::optional<std::string> ReadLine() {
    std::string line;
    if (!std::getline(std::cin, line) && line.empty()) return std::nullopt;
    return line;
}

std::optional<std::string> PromptHidden(std::string_view prompt) {
    std::cerr << prompt << std::flush;
    EchoOff quiet;
    auto line = ReadLine();
    std::cerr << '\n';
    return line;
}

// The password, or the message that explains why there is none.
platform::Result<std::string> ReadPassword() {
    if (!isatty(STDIN_FILENO)) return ReadLine().value_or("");
    auto first = PromptHidden("Password: ");
    if (!first) return platform::Fail("no password given");
    auto second = PromptHidden("Repeat password: ");
    if (!second || *second != *first) return platform::Fail("the passwords do not match");
    return *first;
}

int CreateAdmin(std::string_view rawName) {
    std::string name(controllers::TrimSpace(rawName));
    if (auto broken = controllers::CheckName(name)) return Fail(*broken);

    auto password = ReadPassword();
    if (!password) return Fail(password.error().Text());
    if (auto broken = controllers::CheckPassword(*password)) return Fail(*broken);

    // One attempt: an operator at a terminal wants the reason now, not a minute of retries.
    auto account = config::ReadDatabaseAccount();
    if (!account) return Fail(account.error().Text());
    auto db = platform::sql::DB::Open(account->ConnectionString());
    if (!db) return Fail("cannot open the database: " + db.error().Text());
    if (auto st = (*db)->Ping(); !st) return Fail("cannot reach the database: " + st.error().Text());

    auto repo = repository::NewMemberRepository(*db, platform::NewSteadyClock());
    auto existing = repo->GetMemberByName(name);
    if (existing) return Fail("Username already exists");
    if (!existing.error().Is(platform::ErrorCode::NoRows))
        return Fail("cannot look up the name: " + existing.error().Text());

    auto hash = platform::crypto::HashPassword(*password);
    if (!hash) return Fail("Failed to hash password: " + hash.error().Text());

    models::Member admin{.ID = 0,
                         .Name = name,
                         .Password = std::move(*hash),
                         .Role = std::string(models::kRoleAdmin),
                         .Status = std::string(models::kMemberStandby),
                         .Avatar = ""};
    if (auto st = repo->CreateMember(admin); !st) return Fail("Failed to create member: " + st.error().Text());
    (void)(*db)->Close();

    std::cout << fmt::format("Created Admin member \"{}\" with id {}\n", admin.Name, admin.ID);
    return 0;
}

// A handle with one connection (the migration lock belongs to it) that has
// answered a ping.
platform::Result<std::shared_ptr<platform::sql::DB>> OpenForMigration() {
    auto account = config::ReadDatabaseAccount();
    if (!account) return platform::Fail(std::move(account.error()));
    auto db = platform::sql::DB::Open(account->ConnectionString());
    if (!db) return platform::FailWrap("cannot open the database", db.error());
    (*db)->SetMaxOpenConns(1);
    (*db)->SetMaxIdleConns(1);
    if (auto st = (*db)->Ping(); !st) {
        (void)(*db)->Close();
        return platform::FailWrap("cannot reach the database", st.error());
    }
    return *db;
}

// Tries until the database answers or `wait` has passed, two seconds apart,
// saying why each failed attempt failed.
platform::Result<std::shared_ptr<platform::sql::DB>> OpenWaiting(std::chrono::seconds wait) {
    constexpr std::chrono::seconds kPause{2};
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        auto db = OpenForMigration();
        if (db || std::chrono::steady_clock::now() + kPause > deadline) return db;
        std::cerr << "workorder-admin: " << db.error().Text() << "; trying again\n";
        std::this_thread::sleep_for(kPause);
    }
}

// Applies the schema migrations that the database lacks and says what it did.
int Migrate(std::chrono::seconds wait) {
    auto db = OpenWaiting(wait);
    if (!db) return Fail(db.error().Text());

    const auto& all = repository::Migrations();
    auto report = repository::Migrate(**db, all, [](std::string_view name) {
        std::cout << "Applying " << name << "\n" << std::flush;
    });
    (void)(*db)->Close();
    if (!report) return Fail("migrate: " + report.error().Text());
    int64_t newest = all.empty() ? 0 : all.back().version;
    if (report->applied.empty() && report->after > newest)
        std::cout << fmt::format("Schema at version {}, newer than this program's {}; nothing applied\n", report->after,
                                 newest);
    else if (report->applied.empty())
        std::cout << fmt::format("Schema at version {}; nothing to apply\n", report->after);
    else
        std::cout << fmt::format("Schema at version {} (was {}); applied {} migration{}\n", report->after,
                                 report->before, report->applied.size(), report->applied.size() == 1 ? "" : "s");
    return 0;
}

// Makes the preventive schedules' orders due at `at` (the clock stands
// there) once, as a server's scheduler would, and lists them.
int RunSchedules(std::chrono::system_clock::time_point at) {
    auto account = config::ReadDatabaseAccount();
    if (!account) return Fail(account.error().Text());
    auto db = platform::sql::DB::Open(account->ConnectionString());
    if (!db) return Fail("cannot open the database: " + db.error().Text());
    if (auto st = (*db)->Ping(); !st) return Fail("cannot reach the database: " + st.error().Text());
    auto present = repository::TableExists(**db, "schedule_runs");
    if (!present) return Fail("cannot look for the schedules: " + present.error().Text());
    if (!*present) return Fail("the database has no preventive schedules (run workorder-admin migrate)");

    auto clock = std::make_shared<platform::ManualClock>(std::chrono::steady_clock::now(), at);
    auto schedules = repository::NewScheduleRepository(*db, clock, repository::NewOrderHistory(*db, clock));
    auto report = schedules->RunDue();
    (void)(*db)->Close();
    if (!report) return Fail("run-schedules: " + report.error().Text());
    std::string out;
    for (const auto& made : report->made) {
        out += fmt::format("Made work order {} for schedule {}, due {}", made.orderID, made.scheduleID, made.dueDate);
        if (!made.missedFrom.empty() && made.missedFrom != made.dueDate)
            out += fmt::format(" (covers {} to {})", made.missedFrom, made.dueDate);
        out += "\n";
    }
    out += fmt::format("{} work order{} made, {} already made\n", report->made.size(),
                       report->made.size() == 1 ? "" : "s", report->alreadyMade);
    std::cout << out << std::flush;
    for (const auto& failure : report->failures) std::cerr << "workorder-admin: " << failure << '\n';
    return report->failures.empty() ? 0 : kExitFailure;
}

// "2027-01-31T06:00:00Z" (UTC, whole seconds), or nothing.
std::optional<std::chrono::system_clock::time_point> ParseAt(std::string_view text) {
    if (text.size() != 20 || text[10] != 'T' || text[13] != ':' || text[16] != ':' || text[19] != 'Z')
        return std::nullopt;
    auto date = models::ParseDate(text.substr(0, 10));
    auto number = [&](size_t at, int max) -> std::optional<int> {
        int value = 0;
        auto [end, ec] = std::from_chars(text.data() + at, text.data() + at + 2, value);
        if (ec != std::errc() || end != text.data() + at + 2 || value > max) return std::nullopt;
        return value;
    };
    auto h = number(11, 23);
    auto m = number(14, 59);
    auto s = number(17, 59);
    if (!date || !h || !m || !s) return std::nullopt;
    return std::chrono::system_clock::time_point(*date) + std::chrono::hours(*h) + std::chrono::minutes(*m) +
           std::chrono::seconds(*s);
}

// One line, like every refusal of the tool.
constexpr const char* kUsage =
    "usage: workorder-admin create-admin NAME | migrate [--wait SECONDS] | run-schedules [--at "
    "YYYY-MM-DDTHH:MM:SSZ]\n";

// The seconds of "--wait SECONDS" (0 to 86400), or nothing when malformed.
std::optional<std::chrono::seconds> ParseWait(std::string_view flag, std::string_view value) {
    unsigned seconds = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    if (flag != "--wait" || ec != std::errc() || end != value.data() + value.size() || seconds > 86400)
        return std::nullopt;
    return std::chrono::seconds(seconds);
}

}  // namespace

int main(int argc, char** argv) {
    std::string_view command = argc > 1 ? argv[1] : "";
    if (argc == 3 && command == "create-admin") return CreateAdmin(argv[2]);
    if (argc == 2 && command == "migrate") return Migrate(std::chrono::seconds(0));
    if (argc == 2 && command == "run-schedules") return RunSchedules(std::chrono::system_clock::now());
    if (argc == 4 && command == "run-schedules" && std::string_view(argv[2]) == "--at") {
        if (auto at = ParseAt(argv[3])) return RunSchedules(*at);
    }
    if (argc == 4 && command == "migrate") {
        if (auto wait = ParseWait(argv[2], argv[3])) return Migrate(*wait);
    }
    std::cerr << kUsage;
    return kExitUsage;
}
