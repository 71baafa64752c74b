#include "controllers/password_hashing.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <ctime>
#include <future>
#include <thread>

#include "config/settings.hpp"
#include "platform/crypto/bcrypt.hpp"

namespace controllers {
namespace {

// Each waiting hash holds an API worker, and workers are threads: past this
// many places a longer HASH_MAX_WAIT adds none.
constexpr size_t kMostPlaces = 512;
constexpr int kCostSamples = 3;

// The hashing threads hold per-thread random state of OpenSSL, freed when
// they end; initialising OpenSSL before they start keeps its exit-time
// clean-up after them.
size_t WithOpenSSLReady(size_t threads) {
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr);
    return threads;
}

// Runs work on the pool under key and waits for its result.
template <class T, class Work>
std::optional<T> RunOnPool(platform::workers::FairPool& pool, std::string_view key, Work work) {
    auto done = std::make_shared<std::promise<std::optional<T>>>();
    std::future<std::optional<T>> result = done->get_future();
    if (!pool.Post(
            key, [done, work = std::move(work)] { done->set_value(work()); },
            [done] { done->set_value(std::nullopt); }))
        return std::nullopt;
    return result.get();
}

// CPU time, not wall time: the cost is the hash's own, not whatever else
// the machine was busy with at the moment of measuring.
std::chrono::nanoseconds ThreadCpuTime() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace

std::chrono::nanoseconds MeasureHashCost() {
    auto best = std::chrono::nanoseconds::max();
    for (int i = 0; i < kCostSamples; ++i) {
        auto start = ThreadCpuTime();
        (void)platform::crypto::HashPassword("Cost-sample-1");
        best = std::min(best, ThreadCpuTime() - start);
    }
    return best;
}

PasswordHasher::PasswordHasher(size_t threads, size_t places, std::chrono::milliseconds maxWait)
    : maxWait_(maxWait), pool_(WithOpenSSLReady(threads), places) {}

std::chrono::seconds PasswordHasher::RetryAfter() const {
    return std::max(std::chrono::seconds(1), std::chrono::ceil<std::chrono::seconds>(maxWait_));
}

std::optional<platform::Result<std::string>> PasswordHasher::Hash(std::string_view client, std::string_view password) {
    return RunOnPool<platform::Result<std::string>>(pool_, client,
                                                    [password] { return platform::crypto::HashPassword(password); });
}

std::optional<bool> PasswordHasher::Compare(std::string_view client, std::string_view hash, std::string_view password) {
    return RunOnPool<bool>(pool_, client,
                           [hash, password] { return platform::crypto::ComparePassword(hash, password); });
}

std::shared_ptr<PasswordHasher> NewPasswordHasher(const config::Limits& limits, std::chrono::nanoseconds hashCost) {
    const size_t threads =
        limits.hashThreads > 0 ? limits.hashThreads : std::max(1u, std::thread::hardware_concurrency());
    const auto cost = std::max(hashCost, std::chrono::nanoseconds(1));
    // Waiting hashes start within maxWait when each thread has no more than
    // maxWait / cost of them ahead.
    size_t places = threads * static_cast<size_t>(std::chrono::nanoseconds(limits.hashMaxWait) / cost);
    if (limits.hashQueue > 0) places = std::min(places, limits.hashQueue);
    places = std::clamp<size_t>(places, 1, kMostPlaces);
    return std::make_shared<PasswordHasher>(threads, places, limits.hashMaxWait);
}

}  // namespace controllers
