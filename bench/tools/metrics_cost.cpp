// What the request metrics add to one request, in nanoseconds: the same
// handler chain run with and without the metrics middleware in front of it,
// on 1 and on 8 threads at once (as many as the server's default workers, to
// show the shards keep the threads apart). Compare the difference with the
// server's CPU time per request in bench/run's second table.
//
//   cmake --build build/release --target metrics-cost && build/release/metrics-cost [requests per thread]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/http/context.hpp"
#include "platform/http/metrics.hpp"

namespace {

using platform::http::Context;
using platform::http::HandlersChain;
using platform::http::RequestMetrics;

// Runs one thread's requests through the chain the way the engine does
// (route, chain, answer written, hooks, recycle); returns the seconds taken.
double RunRequests(const HandlersChain& chain, long requests) {
    Context c;
    auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < requests; ++i) {
        c.MutableReq().method = "GET";
        c.SetRoutePattern("/api/members");
        c.Reset(&chain);
        c.Next();
        c.RunAfterWrite();
        c.Recycle();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Nanoseconds per request, the threads running at once (wall time over all
// requests of one thread: what each request waited on average).
double NanosPerRequest(const HandlersChain& chain, int threads, long requests) {
    std::vector<double> seconds(threads);
    std::vector<std::jthread> workers;
    for (int t = 0; t < threads; ++t) workers.emplace_back([&, t] { seconds[t] = RunRequests(chain, requests); });
    workers.clear();
    double sum = 0;
    for (double s : seconds) sum += s;
    return sum / threads / static_cast<double>(requests) * 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    long requests = argc > 1 ? std::atol(argv[1]) : 2'000'000;
    RequestMetrics metrics;
    auto answer = [](Context& c) { c.Status(200); };
    HandlersChain plain{answer};
    HandlersChain counted{[&metrics](Context& c) { metrics.Handle(c); }, answer};
    std::printf("threads\twithout ns/req\twith ns/req\tmetrics ns/req\n");
    for (int threads : {1, 8}) {
        // Alternating rounds, the best of each: the least disturbed by the
        // rest of the machine.
        double without = 1e18, with = 1e18;
        for (int round = 0; round < 5; ++round) {
            without = std::min(without, NanosPerRequest(plain, threads, requests / threads));
            with = std::min(with, NanosPerRequest(counted, threads, requests / threads));
        }
        std::printf("%d\t%.0f\t%.0f\t%.0f\n", threads, without, with, with - without);
    }
}
