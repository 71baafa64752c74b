#include "platform/sql/conn.hpp"

#include <errmsg.h>
#include <fmt/format.h>
#include <poll.h>

#include <cerrno>
#include <vector>

#include "platform/sql/client.hpp"
#include "platform/sql/time_text.hpp"

namespace platform::sql {
namespace {

// Distinct statement texts kept prepared per connection; the server limits
// prepared statements per process, and callers use a few dozen texts.
constexpr size_t kMaxStatements = 256;
// Column values up to this size are read in one step; longer ones are
// fetched again into a buffer of their exact size.
constexpr unsigned long kColumnBuffer = 256;

bool IsTimeType(enum_field_types type) {
    return type == MYSQL_TYPE_DATE || type == MYSQL_TYPE_NEWDATE || type == MYSQL_TYPE_DATETIME ||
           type == MYSQL_TYPE_TIMESTAMP;
}

MYSQL_BIND ParamBind(const Arg& arg) {
    // The client library treats a parameter without a buffer as NULL, so an
    // empty text needs a real (empty) buffer.
    static char empty[1] = {0};
    MYSQL_BIND bind{};
    if (const auto* number = std::get_if<int64_t>(&arg)) {
        bind.buffer_type = MYSQL_TYPE_LONGLONG;
        // Parameters are only read; the client library's field is not const.
        bind.buffer = const_cast<int64_t*>(number);
    } else if (const auto* text = std::get_if<std::string_view>(&arg)) {
        bind.buffer_type = MYSQL_TYPE_STRING;
        bind.buffer = text->empty() ? empty : const_cast<char*>(text->data());
        bind.buffer_length = text->size();
    } else {
        bind.buffer_type = MYSQL_TYPE_NULL;
    }
    return bind;
}

}  // namespace

Result<std::unique_ptr<Conn>> Conn::Dial(const Config& config) {
    EnsureClientThread();
    if (config.port == 0 || config.port > 65535)
        return Fail(fmt::format("dial tcp {}: invalid port \"{}\"", config.host, config.portText));
    MYSQL* mysql = mysql_init(nullptr);
    if (mysql == nullptr) return Fail("sql: cannot allocate a connection");
    unsigned protocol = MYSQL_PROTOCOL_TCP;  // "localhost" would otherwise mean the local socket
    mysql_optionsv(mysql, MYSQL_OPT_PROTOCOL, &protocol);
    unsigned localInfile = 0;  // the server must never be able to ask for a local file
    mysql_optionsv(mysql, MYSQL_OPT_LOCAL_INFILE, &localInfile);
    if (!config.charset.empty()) mysql_optionsv(mysql, MYSQL_SET_CHARSET_NAME, config.charset.c_str());
    // A server that stops answering (stopped, partitioned) fails the call
    // after these times instead of holding the worker.
    if (config.connectTimeout > 0) mysql_optionsv(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &config.connectTimeout);
    if (config.readTimeout > 0) mysql_optionsv(mysql, MYSQL_OPT_READ_TIMEOUT, &config.readTimeout);
    if (config.writeTimeout > 0) mysql_optionsv(mysql, MYSQL_OPT_WRITE_TIMEOUT, &config.writeTimeout);
    const char* database = config.database.empty() ? nullptr : config.database.c_str();
    if (mysql_real_connect(mysql, config.host.c_str(), config.user.c_str(), config.password.c_str(), database,
                           config.port, nullptr, 0) == nullptr) {
        Error error = ClientError(mysql_errno(mysql), mysql_sqlstate(mysql), mysql_error(mysql));
        mysql_close(mysql);
        return Fail(std::move(error));
    }
    return std::unique_ptr<Conn>(new Conn(mysql, config));
}

Conn::Conn(MYSQL* mysql, const Config& config)
    : mysql_(mysql), parseTime_(config.parseTime), localTime_(config.localTime) {}

Conn::~Conn() {
    for (auto& [text, stmt] : statements_) mysql_stmt_close(stmt);
    mysql_close(mysql_);
}

bool Conn::LooksAlive() const {
    my_socket fd = mysql_get_socket(mysql_);
    if (fd < 0) return false;
    pollfd watch{fd, POLLIN | POLLPRI | POLLRDHUP, 0};
    int ready;
    do ready = ::poll(&watch, 1, 0);
    while (ready < 0 && errno == EINTR);
    return ready == 0;
}

Error Conn::ConnectionError(bool safeToRetry) {
    unsigned number = mysql_errno(mysql_);
    broken_ = broken_ || IsConnectionLoss(number);
    safeToRetry_ = broken_ && safeToRetry;
    return ClientError(number, mysql_sqlstate(mysql_), mysql_error(mysql_));
}

Error Conn::StatementError(MYSQL_STMT* stmt, bool safeToRetry) {
    unsigned number = mysql_stmt_errno(stmt);
    broken_ = broken_ || IsConnectionLoss(number);
    safeToRetry_ = broken_ && safeToRetry;
    return ClientError(number, mysql_stmt_sqlstate(stmt), mysql_stmt_error(stmt));
}

Status Conn::Ping() {
    if (mysql_ping(mysql_) != 0) return Fail(ConnectionError(true));
    return {};
}

Status Conn::Begin(Isolation isolation) {
    static constexpr std::string_view kReadCommitted = "SET TRANSACTION ISOLATION LEVEL READ COMMITTED";
    // A consistent snapshot needs REPEATABLE READ, whatever the server's default.
    static constexpr std::string_view kRepeatableRead = "SET TRANSACTION ISOLATION LEVEL REPEATABLE READ";
    static constexpr std::string_view kStart = "START TRANSACTION";
    static constexpr std::string_view kStartSnapshot = "START TRANSACTION WITH CONSISTENT SNAPSHOT, READ ONLY";
    std::string_view level = isolation == Isolation::ReadCommitted ? kReadCommitted
                             : isolation == Isolation::Snapshot    ? kRepeatableRead
                                                                   : std::string_view();
    std::string_view start = isolation == Isolation::Snapshot ? kStartSnapshot : kStart;
    // Both are harmless to repeat: the level applies to the next transaction
    // only, and a lost connection's transaction ends with it.
    if (!level.empty() && mysql_real_query(mysql_, level.data(), level.size()) != 0) return Fail(ConnectionError(true));
    if (mysql_real_query(mysql_, start.data(), start.size()) != 0) return Fail(ConnectionError(true));
    return {};
}

Status Conn::Commit() {
    if (mysql_commit(mysql_) != 0) return Fail(ConnectionError(false));
    return {};
}

Status Conn::Rollback() {
    if (mysql_rollback(mysql_) != 0) return Fail(ConnectionError(false));
    return {};
}

Result<MYSQL_STMT*> Conn::Prepared(std::string_view query) {
    if (auto found = statements_.find(query); found != statements_.end()) return found->second;
    MYSQL_STMT* stmt = mysql_stmt_init(mysql_);
    if (stmt == nullptr) return Fail(ConnectionError(false));
    // Preparing changes nothing on the server, so a lost connection here may
    // be retried on another one.
    if (mysql_stmt_prepare(stmt, query.data(), query.size()) != 0) {
        Error error = StatementError(stmt, true);
        mysql_stmt_close(stmt);
        return Fail(std::move(error));
    }
    if (statements_.size() >= kMaxStatements) {
        auto victim = statements_.begin();
        mysql_stmt_close(victim->second);
        statements_.erase(victim);
    }
    statements_.emplace(std::string(query), stmt);
    return stmt;
}

void Conn::Forget(MYSQL_STMT* stmt) {
    for (auto it = statements_.begin(); it != statements_.end(); ++it) {
        if (it->second == stmt) {
            mysql_stmt_close(stmt);
            statements_.erase(it);
            return;
        }
    }
}

Status Conn::Execute(MYSQL_STMT* stmt, Args args) {
    unsigned long expected = mysql_stmt_param_count(stmt);
    if (expected != args.size()) return Fail(fmt::format("sql: expected {} arguments, got {}", expected, args.size()));
    if (args.size() > 0) {
        std::vector<MYSQL_BIND> binds;
        binds.reserve(args.size());
        for (const Arg& arg : args) binds.push_back(ParamBind(arg));
        if (mysql_stmt_bind_param(stmt, binds.data()) != 0) return Fail(StatementError(stmt, false));
    }
    // "Server gone" is reported when the request could not be written, so
    // the server never saw it.
    if (mysql_stmt_execute(stmt) != 0)
        return Fail(StatementError(stmt, mysql_stmt_errno(stmt) == CR_SERVER_GONE_ERROR));
    return {};
}

Result<ResultSet> Conn::Fetch(MYSQL_STMT* stmt) {
    ResultSet result;
    unsigned columns = mysql_stmt_field_count(stmt);
    if (columns == 0) return result;
    MYSQL_FIELD* fields = mariadb_stmt_fetch_fields(stmt);
    result.columns.reserve(columns);
    for (unsigned i = 0; i < columns; ++i) result.columns.emplace_back(fields[i].name, fields[i].name_length);

    std::vector<char> buffer(columns * kColumnBuffer);
    std::vector<MYSQL_BIND> binds(columns);
    std::vector<unsigned long> lengths(columns);
    std::vector<my_bool> nulls(columns);
    std::vector<my_bool> truncated(columns);
    for (unsigned i = 0; i < columns; ++i) {
        binds[i].buffer_type = MYSQL_TYPE_STRING;  // the client library converts every type to text
        binds[i].buffer = &buffer[i * kColumnBuffer];
        binds[i].buffer_length = kColumnBuffer;
        binds[i].length = &lengths[i];
        binds[i].is_null = &nulls[i];
        binds[i].error = &truncated[i];
    }
    auto fail = [&] {
        Error error = StatementError(stmt, false);
        Forget(stmt);  // its result may be half read
        return Fail(std::move(error));
    };
    if (mysql_stmt_bind_result(stmt, binds.data()) != 0) return fail();

    for (;;) {
        int fetched = mysql_stmt_fetch(stmt);
        if (fetched == MYSQL_NO_DATA) break;
        if (fetched == 1) return fail();
        for (unsigned i = 0; i < columns; ++i) {
            if (nulls[i]) {
                result.AddNull();
                continue;
            }
            size_t offset = result.data.size();
            size_t size = lengths[i];
            if (size <= kColumnBuffer) {
                result.data.append(&buffer[i * kColumnBuffer], size);
            } else {
                result.data.resize(offset + size);
                MYSQL_BIND whole{};
                unsigned long wholeLength = 0;
                whole.buffer_type = MYSQL_TYPE_STRING;
                whole.buffer = result.data.data() + offset;
                whole.buffer_length = size;
                whole.length = &wholeLength;
                if (mysql_stmt_fetch_column(stmt, &whole, i, 0) != 0) return fail();
            }
            if (parseTime_ && IsTimeType(fields[i].type)) {
                std::string text = TimeTextRfc3339(std::string_view(result.data).substr(offset), localTime_);
                result.data.resize(offset);
                result.data += text;
            }
            result.AddValue(result.data.size());
        }
    }
    mysql_stmt_free_result(stmt);
    return result;
}

Result<ResultSet> Conn::Query(std::string_view query, Args args) {
    auto stmt = Prepared(query);
    if (!stmt) return Fail(stmt.error());
    if (auto executed = Execute(*stmt, args); !executed) return Fail(executed.error());
    return Fetch(*stmt);
}

Result<ExecResult> Conn::Exec(std::string_view query, Args args) {
    auto stmt = Prepared(query);
    if (!stmt) return Fail(stmt.error());
    if (auto executed = Execute(*stmt, args); !executed) return Fail(executed.error());
    ExecResult result{static_cast<int64_t>(mysql_stmt_insert_id(*stmt)),
                      static_cast<int64_t>(mysql_stmt_affected_rows(*stmt))};
    if (mysql_stmt_field_count(*stmt) > 0) {
        // Rows of a statement run through Exec are read and dropped.
        if (mysql_stmt_store_result(*stmt) != 0) {
            Error error = StatementError(*stmt, false);
            Forget(*stmt);
            return Fail(std::move(error));
        }
        mysql_stmt_free_result(*stmt);
    }
    return result;
}

}  // namespace platform::sql
