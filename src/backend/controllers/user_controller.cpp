/*
 * Handles registration, login, the caller's profile and the member list. Registration trims and
 * checks the name and password, refuses a taken name, and hashes through a PasswordHasher that may
 * be too busy to answer. It then stores an Operator on standby and returns a token. Login asks the
 * LoginThrottle about the address, then about the address with a name key, and counts a failure
 * only for an unknown name or a wrong password. Password hashes are cleared from every member sent
 * back.
 */
#include "controllers/user_controller.hpp"

#include <any>
#include <chrono>
#include <string>

#include "controllers/account_rules.hpp"
#include "middleware/auth.hpp"
#include "models/member_struct.hpp"
#include "models/vocabulary.hpp"
#include "platform/crypto/sha256.hpp"
#include "platform/http/client_address.hpp"
#include "platform/json/json.hpp"
#include "utils/error.hpp"
#include "utils/jwt.hpp"
#include "utils/response.hpp"

namespace controllers {
namespace {

using platform::http::Context;
using platform::json::Map;

// Refusals that say "not now": the client is told when to come back, and
// the connection is closed so the retry starts afresh.
void RetryLater(Context& c, int status, std::chrono::seconds wait, std::string_view message) {
    // Retry-After is the wait in whole seconds, and closing the connection means the retry opens a
    // new one.
    c.SetHeader("Retry-After", std::to_string(wait.count()));
    c.Resp().close = true;
    utils::RespondError(c, status, message);
}

// Used when Hash or Compare gives no answer, with the wait taken from the hasher itself.
void HashingBusy(Context& c, const PasswordHasher& hasher) {
    RetryLater(c, 503, hasher.RetryAfter(), "Server is busy, please try again shortly");
}

void TooManyFailures(Context& c, std::chrono::seconds wait) {
    RetryLater(c, 429, wait, "Too many failed login attempts, please try again later");
}

// The name under which failed logins are counted: the member's id when the
// name is a member's, otherwise the name's sort key under the database's
// collation (hashed to a fixed size), so that every spelling the database
// takes for one name shares one count.
std::string NameKey(repository::MemberRepository& repo, std::string_view name,
                    const platform::Result<models::Member>& member) {
    // A known member is counted by id, whatever spelling reached it.
    if (member) return "member " + std::to_string(member->ID);
    // Longer than the Name column (191 characters of up to 4 bytes) holds:
    // no such name can exist, and such guesses share one count.
    constexpr size_t kLongestName = size_t{191} * 4;
    // Past 764 bytes (191 × 4), the database is not asked.
    if (name.size() > kLongestName) return "name too long";
    auto weight = repo.NameKey(name);
    // If the sort key cannot be read, the raw name is hashed instead; if hashing fails, a prefix
    // of the name is used unhashed.
    auto digest = platform::crypto::Sha256Hex(weight ? *weight : std::string(name));
    return "name " + (digest ? *digest : std::string(name.substr(0, maxNameLength)));
}

}  // namespace

std::shared_ptr<UserController> NewUserController(std::shared_ptr<repository::MemberRepository> repo,
                                                  std::shared_ptr<PasswordHasher> hasher,
                                                  std::shared_ptr<LoginThrottle> throttle,
                                                  platform::http::TrustedProxies proxies) {
    auto controller = std::make_shared<UserController>();
    controller->Repo = std::move(repo);
    controller->Hasher = std::move(hasher);
    controller->Throttle = std::move(throttle);
    controller->Proxies = std::move(proxies);
    return controller;
}

void UserController::Register(Context& c) const {
    auto decoded = platform::json::Decode<models::Member>(c.Body());
    if (!decoded) return utils::BadRequest(c, "Invalid request payload", decoded.error().Text());
    models::Member member = std::move(*decoded);

    // Trimmed before the rules and the duplicate check, so " alice " and "alice" are one name.
    member.Name = std::string(TrimSpace(member.Name));
    if (auto broken = CheckNewAccount(member.Name, member.Password)) return utils::BadRequest(c, *broken);
    if (auto tooLong = models::Oversized(member)) return utils::BadRequest(c, *tooLong);

    // Only a found member decides; a failed lookup lets the insert report the failure.
    if (Repo->GetMemberByName(member.Name)) return utils::Conflict(c, "Username already exists");

    // There are two layers: an empty outer value means the hasher refused (503 with its wait), and
    // an inner error means hashing failed (500).
    auto hashed = Hasher->Hash(platform::http::VouchedClientAddress(c.Req(), Proxies), member.Password);
    if (!hashed) return HashingBusy(c, *Hasher);
    auto& hash = *hashed;
    if (!hash) return utils::InternalServerError(c, "Failed to hash password", hash.error());
    member.Password = std::move(*hash);
    // Role and status are set here whatever the body sent, so registration never grants a role.
    member.Role = models::kRoleOperator;
    member.Status = models::kMemberStandby;

    if (auto st = Repo->CreateMember(member); !st) {
        // The loser of two registrations racing for one name.
        if (st.error().Is(platform::ErrorCode::DuplicateKey)) return utils::Conflict(c, "Username already exists");
        return utils::InternalServerError(c, "Failed to create member", st.error());
    }

    auto token = utils::GenerateToken(member.ID, member.Name, member.Role);
    // The member is already stored when token generation fails here.
    if (!token) return utils::InternalServerError(c, "Failed to generate token", token.error());

    auto memberData =
        Map().Set("id", member.ID).Set("name", member.Name).Set("role", member.Role).Set("status", member.Status);
    utils::RespondWithMessage(c, 201, "Registration successful", Map().Set("member", memberData).Set("token", *token));
}

void UserController::Login(Context& c) const {
    auto req = platform::json::Bind<models::LoginRequest>(c.Body());
    if (!req) return utils::BadRequest(c, "Invalid request payload", req.error().Text());

    std::string_view name = TrimSpace(req->Name);
    // A name made only of spaces is empty after trimming.
    if (name.empty() || req->Password.empty()) return utils::BadRequest(c, "Username and password are required");

    const std::string address = platform::http::VouchedClientAddress(c.Req(), Proxies);
    // An address that is already refused is answered before any database work.
    if (auto wait = Throttle->AddressRefusedFor(address)) return TooManyFailures(c, *wait);

    // Unknown names, wrong passwords and database failures share one answer.
    auto member = Repo->GetMemberByName(name);
    // Any lookup error other than NoRows answers 401 without counting a failure, so a database
    // outage does not lock names.
    if (!member && !member.error().Is(platform::ErrorCode::NoRows))
        return utils::Unauthorized(c, "Invalid username or password");
    const std::string nameKey = NameKey(*Repo, name, member);
    // The name check comes before the password compare, so a refused name costs no hashing.
    if (auto wait = Throttle->NameRefusedFor(address, nameKey)) return TooManyFailures(c, *wait);
    if (!member) {
        // An unknown name is counted like a wrong password, giving the same answers and the same
        // throttling.
        Throttle->CountFailure(address, nameKey);
        return utils::Unauthorized(c, "Invalid username or password");
    }
    auto matches = Hasher->Compare(address, member->Password, req->Password);
    // An empty matches means the hasher was busy, which answers 503 and counts nothing.
    if (!matches) return HashingBusy(c, *Hasher);
    if (!*matches) {
        Throttle->CountFailure(address, nameKey);
        return utils::Unauthorized(c, "Invalid username or password");
    }

    auto token = utils::GenerateToken(member->ID, member->Name, member->Role);
    if (!token) return utils::InternalServerError(c, "Failed to generate token", token.error());

    // The stored hash is cleared before the member is serialised.
    member->Password.clear();
    utils::RespondWithMessage(c, 200, "Login successful", Map().Set("member", *member).Set("token", *token));
}

void UserController::GetProfile(Context& c) const {
    // A missing user_id is told apart from one that ReadCaller cannot read.
    if (c.Get("user_id") == nullptr) return utils::Unauthorized(c, "User information not found");
    auto caller = middleware::ReadCaller(c);
    if (!caller) return utils::Unauthorized(c, "Invalid user information");

    auto member = Repo->GetMemberByID(caller->id);
    // Any lookup error, not only a missing member, answers 404.
    if (!member) return utils::NotFound(c, "User not found");
    member->Password.clear();
    utils::RespondSuccess(c, 200, *member);
}

void UserController::GetMembersHandler(Context& c) const {
    auto members = Repo->GetAllMembers();
    if (!members) return utils::InternalServerError(c, "Failed to retrieve members", members.error());
    for (auto& m : *members) m.Password.clear();
    utils::RespondSuccess(c, 200, *members);
}

}  // namespace controllers
