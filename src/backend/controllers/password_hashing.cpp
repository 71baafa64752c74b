#include "controllers/password_hashing.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <future>
#include <thread>

#include "config/settings.hpp"
#include "platform/crypto/bcrypt.hpp"
#include "platform/workers/worker_pool.hpp"

namespace controllers {
namespace {

size_t HashThreads() {
    size_t configured = config::Limits().hashThreads;
    return configured > 0 ? configured : std::max(1u, std::thread::hardware_concurrency());
}

size_t HashQueue() {
    size_t configured = config::Limits().hashQueue;
    return configured > 0 ? configured : HashThreads();
}

platform::workers::WorkerPool& Pool() {
    // The hashing threads hold per-thread random state of OpenSSL, freed when
    // they end; initialising OpenSSL first puts its exit-time clean-up after
    // the pool's destructor, which ends them.
    [[maybe_unused]] static const bool initialised = OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr) == 1;
    static platform::workers::WorkerPool pool(HashThreads(), HashQueue());
    return pool;
}

// Runs work on the pool and waits for its result.
template <class T, class Work>
std::optional<T> RunOnPool(Work work) {
    auto task = std::make_shared<std::packaged_task<T()>>(std::move(work));
    std::future<T> done = task->get_future();
    if (!Pool().Post([task] { (*task)(); })) return std::nullopt;
    return done.get();
}

}  // namespace

size_t HashingSlots() { return HashThreads() + HashQueue(); }

std::optional<platform::Result<std::string>> HashOnPool(std::string_view password) {
    return RunOnPool<platform::Result<std::string>>([password] { return platform::crypto::HashPassword(password); });
}

std::optional<bool> CompareOnPool(std::string_view hash, std::string_view password) {
    return RunOnPool<bool>([hash, password] { return platform::crypto::ComparePassword(hash, password); });
}

}  // namespace controllers
