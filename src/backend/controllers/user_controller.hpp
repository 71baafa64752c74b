#pragma once
// Account handlers: registration, login, the caller's profile and the public
// member list. Each builds its member repository over config::DB per request.
// They hash and compare passwords, so they must run on the worker pool.

#include "platform/http/context.hpp"

namespace controllers {

// POST /api/register: a new "Operator" with status "standby", and its token.
void Register(platform::http::Context& c);
// POST /api/login: the stored member (without password) and a new token.
void Login(platform::http::Context& c);
// GET /api/profile, behind the authentication gate.
void GetProfile(platform::http::Context& c);
// GET /api/members: every member without passwords; null when there is none.
void GetMembersHandler(platform::http::Context& c);

}  // namespace controllers
