#pragma once
// The member records: an account as stored and listed, and the login body.

#include <cstdint>
#include <string>
#include <type_traits>

#include "models/record.hpp"

namespace models {

// A member account. Password holds the plain password on registration input
// and the bcrypt hash when read from storage; it is cleared before answering.
struct Member {
    int64_t ID = 0;
    std::string Name;
    std::string Password;
    std::string Role;
    std::string Status;
    std::string Avatar;
};

// No column may be NULL; names and passwords are bounded by the account
// rules (controllers/account_rules.hpp), role and status by the server.
constexpr auto Describe(std::type_identity<Member>) {
    using M = Member;
    using platform::json::kOmitEmpty;
    return Record<M>("Member", "members", Key("id", "ID", &M::ID), Stored("name", "Name", &M::Name),
                     Stored("password", "Password", &M::Password, {}, Null::Error, kOmitEmpty),
                     Stored("role", "Role", &M::Role), Stored("status", "Status", &M::Status),
                     Stored("avatar", "Avatar", &M::Avatar, kText));
}

struct LoginRequest {
    std::string Name;
    std::string Password;
};

constexpr auto Describe(std::type_identity<LoginRequest>) {
    return Record<LoginRequest>("LoginRequest", "", Required("Name", "name", &LoginRequest::Name),
                                Required("Password", "password", &LoginRequest::Password));
}

}  // namespace models
