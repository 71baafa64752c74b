// The whole register is read and locked first, so parents can be resolved
// and loops found in memory, against the register as it will be after the
// import; the lines that pass are then written, parents last, since a
// parent may be a line further down.

#include "repository/equipment_import.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "repository/equipment_sql.hpp"
#include "repository/tx_retry.hpp"

namespace repository {
namespace {

using platform::FailWrap;
using platform::Result;

constexpr std::string_view kLockAll = "SELECT ID, Code, ParentID FROM equipment FOR UPDATE";
constexpr std::string_view kUpdateByID =
    "UPDATE equipment SET Code = ?, Name = ?, Location = ?, Notes = ?, UpdatedAt = ? WHERE ID = ?";

// A duplicate code met while writing means another import or create wrote
// it meanwhile; the import then runs again against the register as it is.
constexpr int kImportAttempts = 3;

struct StoredRow {
    int64_t id = 0;
    std::optional<int64_t> parent;
};

// The register by code key, and each id's code key.
struct Register {
    std::map<std::string, StoredRow> byCode;
    std::map<int64_t, std::string> codeOf;
};

Result<Register> LockRegister(platform::sql::Tx& tx) {
    auto rows = tx.Query(kLockAll);
    if (!rows) return FailWrap("failed to read the register", std::move(rows.error()));
    Register reg;
    for (auto& row : *rows) {
        int64_t id = 0;
        std::string code;
        std::optional<std::string> parent;
        if (!row.Scan(id, code, parent)) break;
        reg.byCode[CodeKey(code)] = {id, parent ? models::ParseParentID(*parent) : std::nullopt};
        reg.codeOf[id] = CodeKey(code);
    }
    if (auto read = rows->Err(); !read) return FailWrap("failed to read the register", std::move(read.error()));
    return reg;
}

// Which lines pass, each with its parent's code key (empty: none).
struct Plan {
    std::map<size_t, std::string> accepted;  // line index -> parent key
    std::vector<models::RejectedLine> rejected;
};

Plan Decide(const Register& reg, const std::vector<ImportLine>& lines) {
    Plan plan;
    std::map<std::string, size_t> lineOf;  // code key -> first line index with it
    auto reject = [&](size_t i, std::string reason) {
        plan.accepted.erase(i);
        plan.rejected.push_back({lines[i].line, lines[i].fields.Code, std::move(reason)});
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string key = CodeKey(lines[i].fields.Code);
        if (auto [at, fresh] = lineOf.emplace(key, i); !fresh) {
            plan.rejected.push_back({lines[i].line, lines[i].fields.Code,
                                     fmt::format("code is already on line {}", lines[at->second].line)});
            continue;
        }
        plan.accepted[i] = CodeKey(lines[i].parentCode);
    }

    // Each round judges every line against the same state, then rejects
    // together: both lines of a loop are named as such. Rejecting a line can
    // leave another without its parent, so rounds go on until none rejects.
    for (;;) {
        auto acceptedLine = [&](const std::string& key) {
            auto line = lineOf.find(key);
            return line != lineOf.end() && plan.accepted.contains(line->second);
        };
        auto parentOf = [&](const std::string& key) -> std::optional<std::string> {
            if (acceptedLine(key)) return plan.accepted.at(lineOf.at(key));
            if (auto stored = reg.byCode.find(key); stored != reg.byCode.end() && stored->second.parent)
                if (auto code = reg.codeOf.find(*stored->second.parent); code != reg.codeOf.end()) return code->second;
            return std::nullopt;
        };
        std::vector<std::pair<size_t, std::string>> round;
        for (const auto& [i, parent] : plan.accepted) {
            if (parent.empty()) continue;
            if (!acceptedLine(parent) && !reg.byCode.contains(parent)) {
                round.emplace_back(i, fmt::format("no equipment has the parent_code {}", lines[i].parentCode));
                continue;
            }
            const std::string self = CodeKey(lines[i].fields.Code);
            std::optional<std::string> up = parent;
            for (size_t steps = 0; up && steps <= lineOf.size() + reg.byCode.size(); ++steps) {
                if (*up == self) {
                    round.emplace_back(i,
                                       fmt::format("parent_code {} lies inside this equipment", lines[i].parentCode));
                    break;
                }
                up = parentOf(*up);
            }
        }
        if (round.empty()) break;
        for (auto& [i, reason] : round) reject(i, std::move(reason));
    }
    std::sort(plan.rejected.begin(), plan.rejected.end(), [](const auto& a, const auto& b) { return a.Line < b.Line; });
    return plan;
}

Result<models::ImportReport> ImportOnce(platform::sql::DB& db, const platform::Clock& clock,
                                        const std::vector<ImportLine>& lines) {
    auto tx = db.Begin(platform::sql::Isolation::ReadCommitted);
    if (!tx) return FailWrap("failed to begin transaction", std::move(tx.error()));
    auto reg = LockRegister(*tx);
    if (!reg) return platform::Fail(std::move(reg.error()));
    Plan plan = Decide(*reg, lines);

    models::ImportReport report;
    report.Rejected = std::move(plan.rejected);
    const std::string now = equipment::StoredNow(clock);
    std::map<std::string, int64_t> idOf;
    for (const auto& [key, stored] : reg->byCode) idOf[key] = stored.id;
    for (const auto& [i, parent] : plan.accepted) {
        const models::EquipmentRequest& f = lines[i].fields;
        const std::string key = CodeKey(f.Code);
        if (auto known = idOf.find(key); known != idOf.end()) {
            if (auto done = tx->Exec(kUpdateByID, {f.Code, f.Name, f.Location, f.Notes, now, known->second}); !done)
                return FailWrap("failed to update equipment", std::move(done.error()));
            ++report.Updated;
            continue;
        }
        auto inserted = tx->Exec(equipment::kInsert, {f.Code, f.Name, f.Location, std::monostate{}, f.Notes, now, now});
        if (!inserted) return FailWrap("failed to add equipment", std::move(inserted.error()));
        idOf[key] = inserted->lastInsertId;
        ++report.Created;
    }
    for (const auto& [i, parent] : plan.accepted) {
        platform::sql::Arg parentID = std::monostate{};
        if (!parent.empty()) parentID = idOf.at(parent);
        if (auto done = tx->Exec(equipment::kSetParent, {parentID, now, idOf.at(CodeKey(lines[i].fields.Code))}); !done)
            return FailWrap("failed to set the parent", std::move(done.error()));
    }
    if (auto committed = tx->Commit(); !committed) return platform::Fail(std::move(committed.error()));
    return report;
}

}  // namespace

Result<models::ImportReport> ImportEquipment(platform::sql::DB& db, const platform::Clock& clock,
                                             const std::vector<ImportLine>& lines) {
    for (int attempt = 1;; ++attempt) {
        auto report = RetryOnConflict(clock, [&] { return ImportOnce(db, clock, lines); });
        if (report || attempt == kImportAttempts || !report.error().Is(platform::ErrorCode::DuplicateKey))
            return report;
    }
}

}  // namespace repository
