#pragma once
// Runs a whole write transaction again when the database refused it for a
// lock conflict: a deadlock (1213), a lock wait time-out (1205) or a cluster's
// certification failure (SQLSTATE 40001). Such a failure says nothing about
// the request, and running the transaction again a moment later succeeds.
// Every other failure is reported at once.

#include <chrono>
#include <type_traits>

#include "platform/clock.hpp"
#include "platform/result.hpp"

namespace repository {

// How often a transaction runs at most, first run included.
inline constexpr int kTxAttempts = 8;

// The pause before run number `next` (2 and up): a random time up to a bound
// that doubles from 4 ms with every run, at most 128 ms, so that transactions
// that collided do not meet again at the same moment.
std::chrono::microseconds TxRetryPause(int next);

// Runs attempt() (which begins, runs and commits one transaction, returning
// a Status or a Result) until it succeeds, fails for another reason than a
// lock conflict, or has run kTxAttempts times; returns its last outcome. The
// pauses pass on clock.
template <class Attempt>
auto RetryOnConflict(const platform::Clock& clock, Attempt&& attempt) -> std::invoke_result_t<Attempt&> {
    for (int run = 1;; ++run) {
        auto outcome = attempt();
        if (outcome || run == kTxAttempts || !outcome.error().Is(platform::ErrorCode::TxConflict)) return outcome;
        clock.Sleep(TxRetryPause(run + 1));
    }
}

}  // namespace repository
