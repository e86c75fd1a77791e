/*
 * Counts served requests in sharded atomic counters and turns them into plain numbers and
 * Prometheus text. RecordAt adds to the calling thread's shard; ReadAt sums all shards into a
 * MetricsSnapshot, and both renderers work from that snapshot alone. Reads run alongside writes,
 * so a snapshot may hold one part of a request's counts and not yet another. Minutes are counted
 * from the steady start time and share a ring of slots, in which a tag tells a current count from
 * a stale one.
 */
#include "host/metrics.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "host/status_page.h"

namespace pindrel::host {
namespace {

// Relaxed order is enough because no other data is published through these counters; each addition
// must merely not be lost.
constexpr auto kRelaxed = std::memory_order_relaxed;
// The enum values index the counter arrays directly, so the array sizes must follow the enums. The
// checks stop the build when the named value and the size drift apart.
static_assert(kFunctionCount == static_cast<size_t>(ServedFunction::kIllFormed) + 1,
              "one counter set per ServedFunction value");
static_assert(kRefusalCount == static_cast<size_t>(Refusal::kUnknownFunction) + 1,
              "one counter per Refusal value");

// Maps a signed result to its array index: -1 to 0, 0 to 1, 1 to 2, and anything else, such as 7
// or -2, to the shared last slot.
size_t ValueIndex(int32_t value) {
  switch (value) {
    case -1:
      return static_cast<size_t>(ResultValue::kMinusOne);
    case 0:
      return static_cast<size_t>(ResultValue::kZero);
    case 1:
      return static_cast<size_t>(ResultValue::kOne);
    default:
      return static_cast<size_t>(ResultValue::kOther);
  }
}

// Threads are numbered as they first record, for the whole process.
std::atomic<size_t> next_thread_number{0};

// A number as Prometheus reads it: shortest round-trip form, "+Inf" for infinity.
std::string Number(double value) {
  // Infinity is handled first because std::to_chars would write "inf". Large counts may come out
  // in exponent form: 1000000 is written as 1e+06.
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  char text[32];
  auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::general);
  return error == std::errc() ? std::string(text, end) : "NaN";
}

// Writes the two header lines of a metric family. Call it once per family, before the family's
// samples, as the text format expects.
void Family(std::string& out, const char* name, const char* type, const char* help) {
  out += "# HELP ";
  out += name;
  out += ' ';
  out += help;
  out += "\n# TYPE ";
  out += name;
  out += ' ';
  out += type;
  out += '\n';
}

// One sample line; `labels` is the text between the braces, empty for none.
void Sample(std::string& out, std::string_view name, std::string_view labels, double value) {
  out += name;
  if (!labels.empty()) {
    out += '{';
    out += labels;
    out += '}';
  }
  out += ' ';
  out += Number(value);
  out += '\n';
}

std::string Label(std::string_view name, std::string_view value) {
  // Label values here are the library's fixed ASCII labels and the version, which never hold
  // a quote, a backslash or a line end; escape them all the same.
  std::string text(name);
  // Builds one name="value" pair, such as status="200"; callers join several pairs with a comma
  // before passing them to Sample.
  text += "=\"";
  for (char c : value) {
    if (c == '\\' || c == '"') text += '\\';
    if (c == '\n') {
      text += "\\n";
      continue;
    }
    text += c;
  }
  text += '"';
  return text;
}

}  // namespace

// RecordAt adds one answered or unanswered count and one latency count per request, so this total
// matches the sum of the latency buckets once no recording is under way.
uint64_t MetricsSnapshot::Function::Requests() const {
  uint64_t total = unanswered;
  for (uint64_t n : answered) total += n;
  return total;
}

// Walks the buckets until the running count reaches rank q * total, then interpolates linearly
// inside that bucket. With 8 requests in the first bucket and 2 in the second, q = 0.9 gives rank
// 9; one of the second bucket's two is needed, so the result is halfway from 0.0005 to 0.001, that
// is 0.00075 s.
double MetricsSnapshot::LatencyQuantile(ServedFunction function, double q) const {
  const auto& buckets = functions[static_cast<size_t>(function)].latency_buckets;
  uint64_t total = 0;
  for (uint64_t n : buckets) total += n;
  if (total == 0) return 0;
  const double rank = q * static_cast<double>(total);
  double below = 0;
  for (size_t i = 0; i < buckets.size(); ++i) {
    const double count = static_cast<double>(buckets[i]);
    // Empty buckets are passed over, which also keeps the division below from having a zero
    // divisor.
    if (count > 0 && below + count >= rank) {
      // The last bucket has no upper bound: its requests took at least the last bound.
      if (i == kLatencyBounds.size()) return kLatencyBounds.back();
      const double low = i == 0 ? 0 : kLatencyBounds[i - 1];
      return low + (kLatencyBounds[i] - low) * ((rank - below) / count);
    }
    below += count;
  }
  // A fallback for a rank that the loop never reaches, as with a q above 1.
  return kLatencyBounds.back();
}

// Two clocks are read: the wall clock for the start time shown to people, and the steady clock for
// uptime and minutes, which a change of the system time must not move. make_unique
// value-initialises the shards, so every counter starts at zero.
Metrics::Metrics(std::string version)
    : version_(std::move(version)),
      start_wall_(std::chrono::system_clock::now()),
      start_(std::chrono::steady_clock::now()),
      shards_(std::make_unique<std::array<Shard, kShards>>()) {}

Metrics::Shard& Metrics::ThisThreadsShard() noexcept {
  // The number is fixed at a thread's first record and is shared by all Metrics objects in the
  // process. Threads 0 and 16 both land in shard 0, which is why the counters stay atomic even
  // within a shard.
  thread_local const size_t number = next_thread_number.fetch_add(1, kRelaxed);
  return (*shards_)[number % kShards];
}

int64_t Metrics::MinuteAt(std::chrono::steady_clock::time_point now) const noexcept {
  // A moment before the start counts as minute 0; a negative minute would break the slot index and
  // the tag. Partial minutes are cut off, so 119 s is still minute 1.
  if (now < start_) return 0;
  return std::chrono::duration_cast<std::chrono::minutes>(now - start_).count();
}

void Metrics::Record(const ReplyOutcome* outcome, unsigned http_status,
                     std::chrono::nanoseconds latency) noexcept {
  RecordAt(std::chrono::steady_clock::now(), outcome, http_status, latency);
}

void Metrics::RecordAt(std::chrono::steady_clock::time_point now, const ReplyOutcome* outcome,
                       unsigned http_status, std::chrono::nanoseconds latency) noexcept {
  Shard& shard = ThisThreadsShard();
  // The status is counted before anything else, so requests that did not reach the service appear
  // here and in no other counter. A status of 600 or more is left out rather than written past the
  // array.
  if (http_status < kStatusCount) shard.statuses[http_status].fetch_add(1, kRelaxed);
  if (!outcome) return;
  const auto function = static_cast<size_t>(outcome->function);
  const auto refusal = static_cast<size_t>(outcome->refusal);
  // An unknown function value ends the recording here: the status has been counted, but no
  // refusal, latency or minute is.
  if (function >= kFunctionCount) return;
  FunctionCounters& counters = shard.functions[function];
  if (outcome->answered) {
    counters.answered[ValueIndex(outcome->value)].fetch_add(1, kRelaxed);
  } else {
    counters.unanswered.fetch_add(1, kRelaxed);
  }
  if (refusal < kRefusalCount) shard.refusals[refusal].fetch_add(1, kRelaxed);

  const double seconds = std::chrono::duration<double>(latency).count();
  // lower_bound finds the first bound not below the latency, so bounds are inclusive, as
  // Prometheus' "le" requires. Exactly 1 s goes to index 10; 3 s is beyond all bounds and goes to
  // index 12, the extra bucket.
  const size_t bucket = std::lower_bound(kLatencyBounds.begin(), kLatencyBounds.end(), seconds) -
                        kLatencyBounds.begin();
  counters.latency_buckets[bucket].fetch_add(1, kRelaxed);
  // A negative latency adds 0; cast to unsigned it would add a huge number to the sum.
  counters.latency_sum_ns.fetch_add(static_cast<uint64_t>(std::max<int64_t>(latency.count(), 0)),
                                    kRelaxed);

  // Minutes 60 apart share a slot, and the tag tells them apart. In minute 61 slot 1 may still
  // hold minute 1 with a count of 7: the tags differ, so the word is replaced by minute 61 with
  // count 1. A fresh zero word already reads as minute 0 with count 0.
  const int64_t minute = MinuteAt(now);
  Counter& slot = shard.minutes[static_cast<size_t>(minute) % kMinuteWindow][function];
  const uint64_t tag = static_cast<uint64_t>(minute) << kCountBits;
  uint64_t old = slot.load(kRelaxed);
  uint64_t next;
  // A failed exchange reloads old, so the choice between adding and restarting is made again on
  // the current word. Otherwise two threads entering a new minute together could lose a request.
  do {
    next = (old & ~kCountMask) == tag ? old + 1 : tag | 1;
  } while (!slot.compare_exchange_weak(old, next, kRelaxed));
}

MetricsSnapshot Metrics::Read() const { return ReadAt(std::chrono::steady_clock::now()); }

MetricsSnapshot Metrics::ReadAt(std::chrono::steady_clock::time_point now) const {
  MetricsSnapshot snapshot;
  snapshot.version = version_;
  snapshot.start_time = start_wall_;
  // Uptime is clamped at zero for a `now` before the start, as MinuteAt does for minutes.
  snapshot.uptime = std::chrono::duration_cast<std::chrono::seconds>(
      std::max(now - start_, std::chrono::steady_clock::duration::zero()));
  const int64_t current = MinuteAt(now);
  for (const Shard& shard : *shards_) {
    for (size_t f = 0; f < kFunctionCount; ++f) {
      const FunctionCounters& from = shard.functions[f];
      MetricsSnapshot::Function& to = snapshot.functions[f];
      for (size_t v = 0; v < kResultValueCount; ++v) {
        to.answered[v] += from.answered[v].load(kRelaxed);
      }
      to.unanswered += from.unanswered.load(kRelaxed);
      for (size_t b = 0; b < to.latency_buckets.size(); ++b) {
        to.latency_buckets[b] += from.latency_buckets[b].load(kRelaxed);
      }
      to.latency_sum_seconds += static_cast<double>(from.latency_sum_ns.load(kRelaxed)) / 1e9;
    }
    for (size_t r = 0; r < kRefusalCount; ++r) {
      snapshot.refusals[r] += shard.refusals[r].load(kRelaxed);
    }
    for (size_t s = 0; s < kStatusCount; ++s) {
      snapshot.statuses[s] += shard.statuses[s].load(kRelaxed);
    }
    for (size_t i = 0; i < kMinuteWindow; ++i) {
      // Index 59 is the running minute and lower indexes go back in time. With current = 5, index
      // 54 is minute 0, and the entries before it lie ahead of the start and stay 0.
      const int64_t minute = current - static_cast<int64_t>(kMinuteWindow - 1 - i);
      if (minute < 0) continue;
      const uint64_t tag = static_cast<uint64_t>(minute) << kCountBits;
      for (size_t f = 0; f < kFunctionCount; ++f) {
        const uint64_t packed =
            shard.minutes[static_cast<size_t>(minute) % kMinuteWindow][f].load(kRelaxed);
        // A bucket still holding an older minute has had no request in this one.
        if ((packed & ~kCountMask) == tag) snapshot.per_minute[i][f] += packed & kCountMask;
      }
    }
  }
  snapshot.process = ReadProcessCounters();
  return snapshot;
}

// The host:: prefix is needed: inside the class the plain name finds this member, which takes no
// snapshot.
std::string Metrics::RenderPrometheus() const { return host::RenderPrometheus(Read()); }

std::string Metrics::RenderStatusPage(const DatabaseHealth& database) const {
  return host::RenderStatusPage(Read(), database);
}

uint64_t SessionsInUse(const ProcessCounters& process) {
  // Live 10, idle 4 and abandoned 1 give 5 in use. If the reads are out of step and give live 3
  // and idle 4, the result is 0 instead of a wrapped unsigned number.
  const uint64_t other = process.pool_idle_sessions + process.abandoned_sessions;
  // The counters are read one after the other, not at one instant.
  return process.live_sessions > other ? process.live_sessions - other : 0;
}

std::string RenderPrometheus(const MetricsSnapshot& snapshot) {
  std::string out;
  out.reserve(8192);

  Family(out, "pindrel_requests_total", "counter",
         "Requests that reached the service, by function and result value (none: unanswered).");
  for (size_t f = 0; f < kFunctionCount; ++f) {
    const auto& counts = snapshot.functions[f];
    const std::string function = Label("function", FunctionLabel(static_cast<ServedFunction>(f)));
    for (size_t v = 0; v < kResultValueCount; ++v) {
      // Zero counts are left out, so a series first appears once it has something to report.
      if (counts.answered[v] == 0) continue;
      Sample(out, "pindrel_requests_total", function + "," + Label("result", kResultValueLabels[v]),
             static_cast<double>(counts.answered[v]));
    }
    if (counts.unanswered > 0) {
      Sample(out, "pindrel_requests_total", function + "," + Label("result", "none"),
             static_cast<double>(counts.unanswered));
    }
  }

  Family(out, "pindrel_request_duration_seconds", "histogram",
         "Time from a request's arrival to its answer, by function.");
  for (size_t f = 0; f < kFunctionCount; ++f) {
    const auto& counts = snapshot.functions[f];
    const uint64_t requests = counts.Requests();
    if (requests == 0) continue;
    const std::string function = Label("function", FunctionLabel(static_cast<ServedFunction>(f)));
    // The snapshot holds separate counts per bucket while the format wants running totals: counts
    // 3, 2, 0 are written as 3, 5, 5. The final bucket gets the bound "+Inf".
    uint64_t cumulative = 0;
    for (size_t b = 0; b < counts.latency_buckets.size(); ++b) {
      cumulative += counts.latency_buckets[b];
      const double bound = b < kLatencyBounds.size() ? kLatencyBounds[b] : INFINITY;
      Sample(out, "pindrel_request_duration_seconds_bucket",
             function + "," + Label("le", Number(bound)), static_cast<double>(cumulative));
    }
    Sample(out, "pindrel_request_duration_seconds_sum", function, counts.latency_sum_seconds);
    // The count is taken from the running total rather than from Requests(), so it equals the
    // "+Inf" bucket even when recording went on during the read.
    Sample(out, "pindrel_request_duration_seconds_count", function,
           static_cast<double>(cumulative));
  }

  Family(out, "pindrel_http_responses_total", "counter", "HTTP responses, by status.");
  for (size_t s = 0; s < kStatusCount; ++s) {
    if (snapshot.statuses[s] == 0) continue;
    Sample(out, "pindrel_http_responses_total", Label("status", std::to_string(s)),
           static_cast<double>(snapshot.statuses[s]));
  }

  Family(out, "pindrel_refusals_total", "counter",
         "Requests the service did not serve with success, by reason.");
  // Starts at 1 because value 0 stands for success, which RecordAt counts like the others but
  // which is no refusal.
  for (size_t r = 1; r < kRefusalCount; ++r) {
    if (snapshot.refusals[r] == 0) continue;
    Sample(out, "pindrel_refusals_total", Label("reason", RefusalLabel(static_cast<Refusal>(r))),
           static_cast<double>(snapshot.refusals[r]));
  }

  const ProcessCounters& process = snapshot.process;
  const struct {
    const char* name;
    const char* help;
    uint64_t value;
  } failures[] = {
      {"pindrel_database_failures_total", "Answers refused because the database failed.",
       process.database_failures},
      {"pindrel_connection_failures_total", "Database connections that could not be opened.",
       process.connection_failures},
      {"pindrel_settings_load_failures_total", "Settings loads that stopped at a failing key.",
       process.settings_load_failures},
  };
  // These families have a single sample without labels and are written even at 0, unlike the
  // labelled counters above.
  for (const auto& counter : failures) {
    Family(out, counter.name, "counter", counter.help);
    Sample(out, counter.name, "", static_cast<double>(counter.value));
  }

  Family(out, "pindrel_db_sessions", "gauge",
         "Database sessions of the process: idle in the pool, in use, or abandoned at a call's "
         "deadline and waiting for the driver.");
  Sample(out, "pindrel_db_sessions", Label("state", "idle"),
         static_cast<double>(process.pool_idle_sessions));
  Sample(out, "pindrel_db_sessions", Label("state", "in_use"),
         static_cast<double>(SessionsInUse(process)));
  Sample(out, "pindrel_db_sessions", Label("state", "abandoned"),
         static_cast<double>(process.abandoned_sessions));

  Family(out, "process_start_time_seconds", "gauge",
         "Start time of the process since the Unix epoch, in seconds.");
  Sample(out, "process_start_time_seconds", "",
         std::chrono::duration<double>(snapshot.start_time.time_since_epoch()).count());
  Family(out, "pindrel_build_info", "gauge", "The version serving, as a label.");
  // The value is a constant 1; the information is in the label.
  Sample(out, "pindrel_build_info", Label("version", snapshot.version), 1);
  return out;
}

}  // namespace pindrel::host
