/*
 * Each thread draws its retry pauses from its own generator, so threads never share its state.
 */
#include "repository/tx_retry.hpp"

#include <algorithm>
#include <random>

namespace repository {

std::chrono::microseconds TxRetryPause(int next) {
    thread_local std::minstd_rand random{std::random_device{}()};
    // For example, next 2 gives a bound of 4000 µs and a pick in 1000..4000; from next 7 the shift
    // stays at 5, giving 128000 µs.
    const int64_t bound = std::chrono::microseconds(std::chrono::milliseconds(4)).count() << std::min(next - 2, 5);
    std::uniform_int_distribution<int64_t> pick(bound / 4, bound);
    return std::chrono::microseconds(pick(random));
}

}  // namespace repository
