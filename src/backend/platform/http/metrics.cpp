/*
 * Counts answered requests per route pattern, method label and status, and turns the counts into a
 * Prometheus counter family and a histogram family. Handle times a request; after its answer is
 * written, Observe adds it to the calling thread's own shard. That shard is found through a
 * per-thread cache keyed by the object's instance number. Collect takes the shard-list lock and
 * then each shard's lock and sums the shards by full key. It then folds status away to build
 * per-route histograms with cumulative buckets.
 */
#include "platform/http/metrics.hpp"

#include <prometheus/metric_family.h>

#include <array>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <unordered_map>

namespace platform::http {
namespace {

using Clock = std::chrono::steady_clock;

// Upper bounds in seconds, in ascending order; Observe relies on this order to stop at the first
// bound that fits.
constexpr std::array<double, 14> kBuckets{0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                          0.1,    0.25,  0.5,    1,     2.5,  5,     10};

// Methods outside this list share one label value, so a client cannot grow
// the number of series.
std::string_view MethodLabel(std::string_view method) {
    // Returns the matched literal, not the argument, so the view stored in Key points at static
    // storage and never at request memory.
    for (std::string_view known : {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"})
        if (method == known) return known;
    return "OTHER";
}

struct Key {
    std::string route;
    std::string_view method;  // one of MethodLabel's literals
    int status = 0;
    bool operator==(const Key&) const = default;
    // The ordering lets Key sort in std::map, which gives stable scrape output; equality serves
    // the unordered_map lookups.
    auto operator<=>(const Key& o) const {
        return std::tie(route, method, status) <=> std::tie(o.route, o.method, o.status);
    }
};

struct KeyHash {
    size_t operator()(const Key& k) const {
        return std::hash<std::string>()(k.route) ^ (std::hash<std::string_view>()(k.method) << 1) ^
               (static_cast<size_t>(k.status) << 7);
    }
};

struct Series {
    uint64_t count = 0;
    double sum = 0;
    std::array<uint64_t, kBuckets.size()> buckets{};  // not cumulative

    // Merges another series field by field. Buckets hold per-range counts, so plain addition keeps
    // them correct.
    void Add(const Series& o) {
        count += o.count;
        sum += o.sum;
        for (size_t i = 0; i < buckets.size(); ++i) buckets[i] += o.buckets[i];
    }
};

// Starts at 1 and only grows, so each RequestMetrics gets an instance number that no earlier
// object in the process has had.
std::atomic<uint64_t> nextInstance{1};

}  // namespace

struct RequestMetrics::Shard {
    std::mutex mu;
    std::unordered_map<Key, Series, KeyHash> series;
    Key probe;  // reused for lookups, so a known series costs no allocation
};

struct RequestMetrics::Impl {
    uint64_t instance = nextInstance.fetch_add(1);
    mutable std::mutex shardsMu;  // taken when a thread first counts, and by a scrape
    std::vector<std::unique_ptr<Shard>> shards;
};

RequestMetrics::RequestMetrics() : impl_(std::make_unique<Impl>()) {}
RequestMetrics::~RequestMetrics() = default;

RequestMetrics::Shard& RequestMetrics::ThisThreadsShard() {
    // The instance number, not the address, tells whether the cached shard
    // belongs to this object: a later object may reuse a freed address.
    thread_local std::vector<std::pair<uint64_t, Shard*>> mine;
    // Linear scan of this thread's cache. Entries left by destroyed objects stay in it but never
    // match, because their numbers are never reused.
    for (const auto& [instance, shard] : mine)
        if (instance == impl_->instance) return *shard;
    std::lock_guard lock(impl_->shardsMu);
    // Shards are held by unique_ptr, so the pointer cached in mine stays valid when shards grows.
    // The shard lives until this RequestMetrics is destroyed.
    impl_->shards.push_back(std::make_unique<Shard>());
    mine.emplace_back(impl_->instance, impl_->shards.back().get());
    return *impl_->shards.back();
}

void RequestMetrics::Observe(const Context& c, double seconds) {
    Shard& shard = ThisThreadsShard();
    // The owning thread still takes this lock, because Collect reads this shard's map under the
    // same lock.
    std::lock_guard lock(shard.mu);
    // Requests that matched no route share the label "NoRoute"; assign reuses the probe's existing
    // buffer.
    shard.probe.route.assign(c.RoutePattern().empty() ? std::string_view("NoRoute") : c.RoutePattern());
    shard.probe.method = MethodLabel(c.Method());
    shard.probe.status = c.StatusCode();
    auto it = shard.series.find(shard.probe);
    // Only the first sighting of a key copies the probe, paying for the route string's allocation.
    if (it == shard.series.end()) it = shard.series.emplace(shard.probe, Series{}).first;
    Series& s = it->second;
    ++s.count;
    s.sum += seconds;
    // Only the first bound that fits is incremented; for example, 0.003 s lands in the 0.005
    // bucket. Above 10 s no bucket is touched, and the request appears only in count, which
    // Collect uses for the +Inf bucket.
    for (size_t i = 0; i < kBuckets.size(); ++i) {
        if (seconds <= kBuckets[i]) {
            ++s.buckets[i];
            break;
        }
    }
}

void RequestMetrics::Handle(Context& c) {
    Clock::time_point start = Clock::now();
    // The callback captures this, so the object must outlive every request in flight. The elapsed
    // time is passed as seconds in a double.
    c.AfterWrite(
        [this, start](Context& done) { Observe(done, std::chrono::duration<double>(Clock::now() - start).count()); });
    c.Next();
}

void RequestMetrics::Collect(std::vector<prometheus::MetricFamily>& out) const {
    std::map<Key, Series> byStatus;
    {
        // Locks are taken in the order shardsMu, then a shard's mu. ThisThreadsShard and Observe
        // each hold only one of the two at a time, so neither can deadlock against a scrape.
        std::lock_guard lock(impl_->shardsMu);
        for (const auto& shard : impl_->shards) {
            std::lock_guard shardLock(shard->mu);
            for (const auto& [key, series] : shard->series) byStatus[key].Add(series);
        }
    }
    std::map<std::pair<std::string, std::string_view>, Series> byRoute;
    // Drops status, so each route-and-method pair sums all its statuses into one histogram.
    for (const auto& [key, series] : byStatus) byRoute[{key.route, key.method}].Add(series);

    prometheus::MetricFamily requests{"http_requests_total",
                                      "Requests answered, by route pattern, method and status",
                                      prometheus::MetricType::Counter,
                                      {}};
    for (const auto& [key, series] : byStatus) {
        prometheus::ClientMetric m;
        m.label = {{"method", std::string(key.method)}, {"route", key.route}, {"status", std::to_string(key.status)}};
        m.counter.value = static_cast<double>(series.count);
        requests.metric.push_back(std::move(m));
    }
    prometheus::MetricFamily latency{"http_request_duration_seconds",
                                     "Time from the request's first handler until its answer was written",
                                     prometheus::MetricType::Histogram,
                                     {}};
    for (const auto& [key, series] : byRoute) {
        prometheus::ClientMetric m;
        m.label = {{"method", std::string(key.second)}, {"route", key.first}};
        m.histogram.sample_count = series.count;
        m.histogram.sample_sum = series.sum;
        // Buckets are stored per range but exported cumulatively: raw counts 2, 0, 1 become 2, 2,
        // 3.
        uint64_t cumulative = 0;
        for (size_t i = 0; i < kBuckets.size(); ++i) {
            cumulative += series.buckets[i];
            m.histogram.bucket.push_back({cumulative, kBuckets[i]});
        }
        // The +Inf bucket is the total count, so requests slower than the last bound are counted
        // here.
        m.histogram.bucket.push_back({series.count, std::numeric_limits<double>::infinity()});
        latency.metric.push_back(std::move(m));
    }
    out.push_back(std::move(requests));
    out.push_back(std::move(latency));
}

}  // namespace platform::http
