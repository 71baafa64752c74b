// Measures how many bcrypt password checks per second this machine can do
// on all its cores: the ceiling for the login route, whose cost is one check.
//
//   bcrypt_rate --seconds S [--threads N]
//
// Reads the password and the stored hash from standard input, one per line,
// so neither shows up in the process list. Each thread runs crypt_r with the
// hash as setting, as a login's comparison does, and checks the result.

#include <crypt.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
    double seconds = 0;
    unsigned threads = std::thread::hardware_concurrency();
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string_view arg = argv[i];
        if (arg == "--seconds") seconds = std::strtod(argv[i + 1], nullptr);
        if (arg == "--threads") threads = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
    }
    std::string password, hash;
    if (seconds <= 0 || threads == 0 || !std::getline(std::cin, password) || !std::getline(std::cin, hash)) {
        std::fprintf(stderr, "usage: bcrypt_rate --seconds S [--threads N] < password-and-hash\n");
        return 2;
    }

    std::atomic<bool> stop{false};
    std::atomic<long> checks{0};
    std::atomic<long> mismatches{0};
    auto start = std::chrono::steady_clock::now();
    {
        std::vector<std::jthread> pool;
        for (unsigned t = 0; t < threads; ++t) {
            pool.emplace_back([&] {
                auto data = std::make_unique<crypt_data>();
                long n = 0;
                while (!stop.load(std::memory_order_relaxed)) {
                    const char* out = crypt_r(password.c_str(), hash.c_str(), data.get());
                    if (out == nullptr || hash != out) mismatches.fetch_add(1);
                    ++n;
                }
                checks.fetch_add(n);
            });
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        stop = true;
    }
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("{\"checks\": %ld, \"seconds\": %.3f, \"rps\": %.1f, \"mismatches\": %ld}\n", checks.load(), elapsed,
                static_cast<double>(checks.load()) / elapsed, mismatches.load());
    return mismatches.load() == 0 ? 0 : 1;
}
