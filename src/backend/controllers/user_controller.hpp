#pragma once
// Account handlers: registration, login, the caller's profile and the public
// member list, over the member repository the controller is built with. They
// hash and compare passwords, so they must run on the worker pool.

#include <memory>

#include "controllers/login_throttle.hpp"
#include "controllers/password_hashing.hpp"
#include "platform/http/context.hpp"
#include "platform/http/proxies.hpp"
#include "repository/member_repository.hpp"

namespace controllers {

struct UserController {
    std::shared_ptr<repository::MemberRepository> Repo;
    // Shared by every request: the hashing threads and their places, the
    // failed-login counts, and the proxies whose forwarding headers name
    // the client those two count by.
    std::shared_ptr<PasswordHasher> Hasher;
    std::shared_ptr<LoginThrottle> Throttle;
    platform::http::TrustedProxies Proxies;

    // POST /api/register: a new "Operator" with status "standby", and its token.
    void Register(platform::http::Context& c) const;
    // POST /api/login: the stored member (without password) and a new token.
    void Login(platform::http::Context& c) const;
    // GET /api/profile, behind the authentication gate.
    void GetProfile(platform::http::Context& c) const;
    // GET /api/members: every member without passwords; null when there is none.
    void GetMembersHandler(platform::http::Context& c) const;
};

std::shared_ptr<UserController> NewUserController(std::shared_ptr<repository::MemberRepository> repo,
                                                  std::shared_ptr<PasswordHasher> hasher,
                                                  std::shared_ptr<LoginThrottle> throttle,
                                                  platform::http::TrustedProxies proxies);

}  // namespace controllers
