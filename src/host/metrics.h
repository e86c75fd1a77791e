// The host's counters of what it served, and the two pages built on them: GET /metrics in
// the Prometheus text exposition format and the operators' status page GET /. The server
// calls Record once per HTTP request it answered; recording takes no lock (relaxed atomics
// only, in a shard of the counters that each thread mostly has to itself), so threads never
// wait on each other or on a page being rendered.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host/health.h"
#include "pindrel/outcome.h"

namespace pindrel::host {

inline constexpr size_t kFunctionCount = 7;  // values of ServedFunction
inline constexpr size_t kRefusalCount = 13;  // values of Refusal
inline constexpr size_t kStatusCount = 600;  // HTTP statuses 0..599 (0: the client left first)
inline constexpr size_t kMinuteWindow = 60;  // the minutes of requests the status page shows
// Upper bounds, in seconds, of the latency histogram's buckets; one more bucket holds the rest.
inline constexpr std::array<double, 12> kLatencyBounds = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                                                          0.05,   0.1,   0.25,   0.5,   1.0,  2.5};

// Result values as counted: -1, 0, 1, and any other.
enum class ResultValue : size_t { kMinusOne = 0, kZero = 1, kOne = 2, kOther = 3 };
inline constexpr size_t kResultValueCount = 4;
// The label of each ResultValue, in its order: in /metrics and in the status page's cell ids.
inline constexpr const char* kResultValueLabels[kResultValueCount] = {"-1", "0", "1", "other"};

// The counts at one moment, as plain numbers: what the pages are rendered from.
struct MetricsSnapshot {
  struct Function {
    std::array<uint64_t, kResultValueCount> answered{};  // answered requests by result value
    uint64_t unanswered = 0;  // requests Reply could not answer (the text came back as sent)
    std::array<uint64_t, kLatencyBounds.size() + 1> latency_buckets{};  // not cumulative
    double latency_sum_seconds = 0;
    uint64_t Requests() const;
  };
  std::string version;
  std::chrono::system_clock::time_point start_time;
  std::chrono::seconds uptime{0};
  std::array<Function, kFunctionCount> functions{};
  std::array<uint64_t, kRefusalCount> refusals{};
  std::array<uint64_t, kStatusCount> statuses{};
  // Requests per function in each of the last kMinuteWindow minutes, oldest first; the last
  // entry is the minute now running.
  std::array<std::array<uint64_t, kFunctionCount>, kMinuteWindow> per_minute{};
  ProcessCounters process;

  // Estimated latency quantile `q` (0 < q < 1) of one function's requests from its
  // histogram, in seconds, interpolated within the bucket; 0 when it has none.
  double LatencyQuantile(ServedFunction function, double q) const;
};

class Metrics {
 public:
  // `version` is shown on both pages; the process start time is taken now.
  explicit Metrics(std::string version);
  Metrics(const Metrics&) = delete;
  Metrics& operator=(const Metrics&) = delete;

  // Counts one answered HTTP request: its status and latency and, when it reached the
  // service (`outcome` not null), the function, result value and refusal reason Reply told.
  // Safe from any thread; never throws; takes no lock.
  void Record(const ReplyOutcome* outcome, unsigned http_status,
              std::chrono::nanoseconds latency) noexcept;
  // Record as if at the moment `now` (not before the start), which decides the minute counted.
  void RecordAt(std::chrono::steady_clock::time_point now, const ReplyOutcome* outcome,
                unsigned http_status, std::chrono::nanoseconds latency) noexcept;

  // The counts as they stand, with the process's counters from the library; ReadAt as seen
  // at the moment `now`, which decides the window of minutes.
  MetricsSnapshot Read() const;
  MetricsSnapshot ReadAt(std::chrono::steady_clock::time_point now) const;

  // GET /metrics and GET / rendered from Read() (see RenderPrometheus / RenderStatusPage).
  std::string RenderPrometheus() const;
  std::string RenderStatusPage(const DatabaseHealth& database) const;

 private:
  using Counter = std::atomic<uint64_t>;
  struct FunctionCounters {
    std::array<Counter, kResultValueCount> answered{};
    Counter unanswered{0};
    std::array<Counter, kLatencyBounds.size() + 1> latency_buckets{};
    Counter latency_sum_ns{0};
  };
  // Requests of one function in one minute of the window, packed in one word so that a
  // bucket moves to a new minute and counts its first request in one step: the minute (since
  // the start) in the bits above kCountBits, the count in those below.
  static constexpr int kCountBits = 40;
  static constexpr uint64_t kCountMask = (uint64_t{1} << kCountBits) - 1;
  using MinuteBuckets = std::array<std::array<Counter, kFunctionCount>, kMinuteWindow>;

  // One copy of every counter. A thread records into the shard of its number (threads are
  // numbered as they first record), so threads up to kShards never share a counter's cache
  // line; readers add the shards up.
  static constexpr size_t kShards = 16;
  struct alignas(64) Shard {
    std::array<FunctionCounters, kFunctionCount> functions{};
    std::array<Counter, kRefusalCount> refusals{};
    std::array<Counter, kStatusCount> statuses{};
    MinuteBuckets minutes{};
  };

  int64_t MinuteAt(std::chrono::steady_clock::time_point now) const noexcept;
  Shard& ThisThreadsShard() noexcept;

  const std::string version_;
  const std::chrono::system_clock::time_point start_wall_;
  const std::chrono::steady_clock::time_point start_;
  std::unique_ptr<std::array<Shard, kShards>> shards_;
};

// Content types of the two pages.
inline constexpr std::string_view kPrometheusContentType =
    "text/plain; version=0.0.4; charset=utf-8";
inline constexpr std::string_view kStatusPageContentType = "text/html; charset=utf-8";

// The Prometheus text exposition of `snapshot` (format version 0.0.4).
std::string RenderPrometheus(const MetricsSnapshot& snapshot);

// Sessions held by a connection now: the live ones neither idle in the pool nor abandoned.
uint64_t SessionsInUse(const ProcessCounters& process);

}  // namespace pindrel::host
