// Replays recorded database requests against MariaDB at a fixed concurrency
// for a fixed time and reports requests per second: the database's own
// ceiling for a scenario, with no HTTP server in the way.
//
//   sql_replay --script FILE --clients N --seconds S [--exclusive]
//
// Connection settings come from DB_HOST, DB_PORT, DB_USER, DB_PASSWORD and
// DB_NAME. Each script line is "group<TAB>request<TAB>kind<TAB>statement",
// the statement escaped as the mariadb client's batch output writes it
// (\n, \t, \\, \0). Lines with the same request number form one request.
// kind "Execute" runs the statement as a prepared statement (prepared once per
// connection, like a statement cache); kind "Query" sends it as text, as the
// client library does for transaction control.
//
// Every client cycles through the requests (each client starting at its own
// offset). With --exclusive, client k replays only the groups g with
// g % N == k, so writes that must stay in order (take, then complete, of one
// order by one member) never meet another client's.

#include <mysql.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <latch>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

struct Statement {
    bool prepared = false;
    std::string text;
};

struct Request {
    long group = 0;
    std::vector<Statement> statements;
};

struct Options {
    std::string script;
    int clients = 0;
    double seconds = 0;
    bool exclusive = false;
};

std::string Unescape(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '\\' || i + 1 == in.size()) {
            out += in[i];
            continue;
        }
        switch (in[++i]) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case '0':
                out += '\0';
                break;
            default:
                out += in[i];
                break;
        }
    }
    return out;
}

std::optional<long> ParseLong(std::string_view s) {
    long v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<std::vector<Request>> LoadScript(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::map<long, Request> byNumber;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::string_view rest = line;
        std::string_view fields[3];
        for (auto& f : fields) {
            auto tab = rest.find('\t');
            if (tab == std::string_view::npos) return std::nullopt;
            f = rest.substr(0, tab);
            rest.remove_prefix(tab + 1);
        }
        auto group = ParseLong(fields[0]);
        auto number = ParseLong(fields[1]);
        if (!group || !number) return std::nullopt;
        auto& request = byNumber[*number];
        request.group = *group;
        request.statements.push_back({fields[2] == "Execute", Unescape(rest)});
    }
    std::vector<Request> requests;
    for (auto& [number, request] : byNumber) requests.push_back(std::move(request));
    return requests;
}

std::optional<Options> ParseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        auto value = [&]() -> std::optional<std::string_view> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string_view(argv[++i]);
        };
        if (arg == "--exclusive") {
            o.exclusive = true;
        } else if (arg == "--script") {
            auto v = value();
            if (!v) return std::nullopt;
            o.script = *v;
        } else if (arg == "--clients") {
            auto v = value();
            auto n = v ? ParseLong(*v) : std::nullopt;
            if (!n || *n < 1) return std::nullopt;
            o.clients = static_cast<int>(*n);
        } else if (arg == "--seconds") {
            auto v = value();
            if (!v) return std::nullopt;
            o.seconds = std::strtod(std::string(*v).c_str(), nullptr);
        } else {
            return std::nullopt;
        }
    }
    if (o.script.empty() || o.clients < 1 || o.seconds <= 0) return std::nullopt;
    return o;
}

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

struct MysqlCloser {
    void operator()(MYSQL* m) const { mysql_close(m); }
};
struct StmtCloser {
    void operator()(MYSQL_STMT* s) const { mysql_stmt_close(s); }
};
struct ResultFreer {
    void operator()(MYSQL_RES* r) const { mysql_free_result(r); }
};
using Connection = std::unique_ptr<MYSQL, MysqlCloser>;
using PreparedStatement = std::unique_ptr<MYSQL_STMT, StmtCloser>;
using ResultSet = std::unique_ptr<MYSQL_RES, ResultFreer>;

// One client: its own connection and statement cache.
class Client {
  public:
    bool Connect(std::string& error) {
        conn_.reset(mysql_init(nullptr));
        if (!conn_) {
            error = "out of memory";
            return false;
        }
        auto host = Env("DB_HOST"), user = Env("DB_USER"), password = Env("DB_PASSWORD"), db = Env("DB_NAME");
        auto port = ParseLong(Env("DB_PORT")).value_or(3306);
        if (!mysql_real_connect(conn_.get(), host.c_str(), user.c_str(), password.c_str(), db.c_str(),
                                static_cast<unsigned>(port), nullptr, 0)) {
            error = mysql_error(conn_.get());
            return false;
        }
        return true;
    }

    bool Run(const Request& request, std::string& error) {
        for (const auto& s : request.statements) {
            if (!(s.prepared ? Execute(s.text, error) : Query(s.text, error))) return false;
        }
        return true;
    }

  private:
    bool Query(const std::string& text, std::string& error) {
        if (mysql_real_query(conn_.get(), text.data(), text.size()) != 0) {
            error = mysql_error(conn_.get());
            return false;
        }
        ResultSet result(mysql_store_result(conn_.get()));
        return true;
    }

    bool Execute(const std::string& text, std::string& error) {
        auto it = cache_.find(text);
        if (it == cache_.end()) {
            PreparedStatement stmt(mysql_stmt_init(conn_.get()));
            if (!stmt || mysql_stmt_prepare(stmt.get(), text.data(), text.size()) != 0) {
                error = stmt ? mysql_stmt_error(stmt.get()) : "out of memory";
                return false;
            }
            it = cache_.emplace(text, std::move(stmt)).first;
        }
        MYSQL_STMT* stmt = it->second.get();
        if (mysql_stmt_execute(stmt) != 0) {
            error = mysql_stmt_error(stmt);
            return false;
        }
        // Every row crosses the wire, as it does for the server.
        if (mysql_stmt_field_count(stmt) > 0) {
            if (mysql_stmt_store_result(stmt) != 0) {
                error = mysql_stmt_error(stmt);
                return false;
            }
            mysql_stmt_free_result(stmt);
        }
        return true;
    }

    Connection conn_;
    std::unordered_map<std::string, PreparedStatement> cache_;
};

}  // namespace

int main(int argc, char** argv) {
    auto options = ParseOptions(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: sql_replay --script FILE --clients N --seconds S [--exclusive]\n");
        return 2;
    }
    auto requests = LoadScript(options->script);
    if (!requests || requests->empty()) {
        std::fprintf(stderr, "sql_replay: cannot read requests from %s\n", options->script.c_str());
        return 2;
    }
    if (mysql_library_init(0, nullptr, nullptr) != 0) return 1;

    const int n = options->clients;
    std::atomic<long> done{0};
    std::atomic<long> failures{0};
    std::atomic<bool> stop{false};
    std::latch connected(n + 1);
    std::latch go(1);
    std::vector<std::string> errors(n);

    std::vector<std::jthread> threads;
    for (int k = 0; k < n; ++k) {
        threads.emplace_back([&, k] {
            mysql_thread_init();
            Client client;
            std::vector<const Request*> mine;
            // Shared requests start at the client's own offset; a group's
            // requests keep their recorded order.
            for (size_t i = 0; i < requests->size(); ++i) {
                const auto& r = (*requests)[options->exclusive ? i : (i + k) % requests->size()];
                if (!options->exclusive || r.group % n == k) mine.push_back(&r);
            }
            bool ok = client.Connect(errors[k]);
            connected.count_down();
            go.wait();
            long count = 0;
            for (size_t i = 0; ok && !mine.empty() && !stop.load(std::memory_order_relaxed); ++i) {
                if (!client.Run(*mine[i % mine.size()], errors[k])) {
                    ok = false;
                    break;
                }
                ++count;
            }
            if (!ok) failures.fetch_add(1);
            done.fetch_add(count);
            mysql_thread_end();
        });
    }
    connected.arrive_and_wait();
    auto start = std::chrono::steady_clock::now();
    go.count_down();
    std::this_thread::sleep_for(std::chrono::duration<double>(options->seconds));
    stop = true;
    threads.clear();
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    mysql_library_end();

    for (const auto& e : errors) {
        if (!e.empty()) {
            std::fprintf(stderr, "sql_replay: %s\n", e.c_str());
            break;
        }
    }
    std::printf("{\"requests\": %ld, \"seconds\": %.3f, \"rps\": %.1f, \"failed_clients\": %ld}\n", done.load(),
                elapsed, static_cast<double>(done.load()) / elapsed, failures.load());
    return failures.load() == 0 ? 0 : 1;
}
