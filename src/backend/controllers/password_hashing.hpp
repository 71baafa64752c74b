#pragma once
// Password hashing on threads of its own (one per core unless HASH_THREADS
// says otherwise), so that other routes never wait behind bcrypt. A hash is
// admitted when the hashing threads can start it within HASH_MAX_WAIT: the
// places for waiting hashes are what the threads finish in that time at the
// measured cost of one hash (at most HASH_QUEUE when set). Clients take turns
// by address, and one client's flood never keeps the places from another
// (platform/workers/fair_pool.hpp). Beyond that a caller gets nothing at
// once, to be answered 503 with Retry-After.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "platform/workers/fair_pool.hpp"

namespace config {
struct Limits;
}

namespace controllers {

// The CPU time one bcrypt hash of the server's cost takes on this machine:
// the least of a few, so that a busy moment at start does not shrink the
// places for good.
std::chrono::nanoseconds MeasureHashCost();

class PasswordHasher {
  public:
    PasswordHasher(size_t threads, size_t places, std::chrono::milliseconds maxWait);

    // Callers that may hold an API worker while they wait for a hash: the
    // threads' tasks and the waiting places.
    size_t Slots() const { return pool_.Threads() + pool_.Places(); }
    // The wait to announce with a refusal: by then the places have been worked off.
    std::chrono::seconds RetryAfter() const;

    // HashPassword on the hashing threads, queued under the client's
    // address; nullopt when refused.
    std::optional<platform::Result<std::string>> Hash(std::string_view client, std::string_view password);
    // ComparePassword on the hashing threads; nullopt when refused.
    std::optional<bool> Compare(std::string_view client, std::string_view hash, std::string_view password);

  private:
    std::chrono::milliseconds maxWait_;
    platform::workers::FairPool pool_;
};

// The hasher the settings ask for, its places from the cost of one hash.
std::shared_ptr<PasswordHasher> NewPasswordHasher(const config::Limits& limits, std::chrono::nanoseconds hashCost);

}  // namespace controllers
