// The host's counters and the two pages rendered from them: counts recorded from many
// threads at once, the minute window, latency quantiles, and the text of both pages.
#include "host/metrics.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "host/status_page.h"

namespace pindrel::host {
namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

// Feeds made-up reply outcomes to a Metrics object and checks the counts that come back as a
// snapshot, as Prometheus text and as the status page. Every test owns its Metrics, so counts
// start from zero and can be compared exactly. A record takes an outcome, or null for a request
// that has none, with an HTTP status and a latency. RecordAt and ReadAt also take the time, so the
// window test covers two hours without waiting.
ReplyOutcome Outcome(ServedFunction function, int32_t value, Refusal refusal = Refusal::kNone,
                     bool answered = true) {
  ReplyOutcome outcome;
  outcome.function = function;
  outcome.answered = answered;
  outcome.value = value;
  outcome.refusal = refusal;
  return outcome;
}

// The snapshot's arrays are indexed by the numeric value of the enumerator, so these casts must
// stay in step with the array layout.
size_t F(ServedFunction function) { return static_cast<size_t>(function); }
size_t V(ResultValue value) { return static_cast<size_t>(value); }

// All threads write to one Metrics with no lock in the test, so an update lost between threads
// would leave one of the exact totals short.
TEST(MetricsTest, RequestsFromManyThreadsAreAllCounted) {
  Metrics metrics("test");
  constexpr int kThreads = 8, kEach = 5000;
  const ReplyOutcome accepted = Outcome(ServedFunction::kCheckMa, 1);
  const ReplyOutcome lost = Outcome(ServedFunction::kCheckMa, 0, Refusal::kChequeLost);
  const ReplyOutcome failed = Outcome(ServedFunction::kUpdateZPGL, -1, Refusal::kDatabaseFailure);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        metrics.Record(&accepted, 200, milliseconds(1));
        metrics.Record(&lost, 200, milliseconds(2));
        metrics.Record(&failed, 200, milliseconds(30));
        metrics.Record(nullptr, 404, milliseconds(0));
      }
    });
  }
  // The threads use metrics and the outcomes by reference, so they must end before the totals are
  // read and before those locals go away.
  for (std::thread& thread : threads) thread.join();

  const MetricsSnapshot s = metrics.Read();
  // 8 * 5000 = 40,000 rounds, and each of the four calls in a round adds n to what it counts.
  const uint64_t n = kThreads * kEach;
  const auto& checkma = s.functions[F(ServedFunction::kCheckMa)];
  EXPECT_EQ(checkma.answered[V(ResultValue::kOne)], n);
  EXPECT_EQ(checkma.answered[V(ResultValue::kZero)], n);
  EXPECT_EQ(s.functions[F(ServedFunction::kUpdateZPGL)].answered[V(ResultValue::kMinusOne)], n);
  EXPECT_EQ(s.refusals[static_cast<size_t>(Refusal::kChequeLost)], n);
  EXPECT_EQ(s.refusals[static_cast<size_t>(Refusal::kDatabaseFailure)], n);
  // Only the accepted reply adds to kNone. A null outcome counts towards its HTTP status but
  // towards no refusal, so this is n and not 2n.
  EXPECT_EQ(s.refusals[static_cast<size_t>(Refusal::kNone)], n);
  EXPECT_EQ(s.statuses[200], 3 * n);
  EXPECT_EQ(s.statuses[404], n);
  EXPECT_EQ(s.per_minute.back()[F(ServedFunction::kCheckMa)], 2 * n);
  uint64_t in_histogram = 0;
  for (uint64_t count : checkma.latency_buckets) in_histogram += count;
  // Snapshot buckets are not cumulative, unlike the le rows of the Prometheus text, so adding them
  // up gives the number of CHECKMA replies: 80,000.
  EXPECT_EQ(in_histogram, 2 * n);
  // Each round adds 1 ms and 2 ms to CHECKMA, so the sum is 40,000 * 0.003 = 120 seconds; the
  // tolerance allows for floating-point rounding.
  EXPECT_NEAR(checkma.latency_sum_seconds, n * 0.003, 1e-6);
}

TEST(MetricsTest, TheMinuteWindowMovesOnAndReusesItsBuckets) {
  const auto t0 = std::chrono::steady_clock::now();
  Metrics metrics("test");
  const ReplyOutcome getkey = Outcome(ServedFunction::kGetKey, 1);
  // The recorded offsets lie at least a second past a full minute, so the short gap between taking
  // t0 and building metrics does not push a record into the minute before.
  const auto record = [&](auto at) { metrics.RecordAt(t0 + at, &getkey, 200, milliseconds(1)); };
  record(seconds(1));
  record(seconds(61));
  record(seconds(62));
  const size_t g = F(ServedFunction::kGetKey);

  // The last row is the minute of the read. At 65 s that is minute 1, with the records of 61 s and
  // 62 s; the row before it holds the one of 1 s.
  MetricsSnapshot s = metrics.ReadAt(t0 + seconds(65));
  EXPECT_EQ(s.per_minute[kMinuteWindow - 2][g], 1u);
  EXPECT_EQ(s.per_minute[kMinuteWindow - 1][g], 2u);

  // Minute 60 takes the bucket of minute 0, which starts again from one.
  record(minutes(60) + seconds(5));
  s = metrics.ReadAt(t0 + minutes(60) + seconds(10));
  EXPECT_EQ(s.per_minute[kMinuteWindow - 1][g], 1u);
  EXPECT_EQ(s.per_minute[kMinuteWindow - 60][g], 2u);  // minute 1, the oldest shown

  // Two hours on, nothing of the window is left; the totals stay.
  s = metrics.ReadAt(t0 + minutes(125));
  // Nothing was recorded since minute 60, so no write has cleared the old buckets; the read itself
  // has to recognise them as out of date.
  for (const auto& minute : s.per_minute) EXPECT_EQ(minute[g], 0u);
  EXPECT_EQ(s.functions[g].answered[V(ResultValue::kOne)], 4u);
}

TEST(MetricsTest, LatencyQuantilesFallInTheRightBucket) {
  Metrics metrics("test");
  const ReplyOutcome checkma = Outcome(ServedFunction::kCheckMa, 1);
  // With 100 replies, quantile 0.5 is place 50, among the 98 of 0.7 ms, and 0.985 is place 98.5,
  // just past them on the 40 ms reply. A histogram knows only the bucket, so the checks bracket
  // the result between bounds instead of expecting 0.7 or 40 ms.
  for (int i = 0; i < 98; ++i) metrics.Record(&checkma, 200, std::chrono::microseconds(700));
  metrics.Record(&checkma, 200, milliseconds(40));
  metrics.Record(&checkma, 200, seconds(3));
  const MetricsSnapshot s = metrics.Read();
  const double p50 = s.LatencyQuantile(ServedFunction::kCheckMa, 0.5);
  EXPECT_GT(p50, 0.0005);
  EXPECT_LE(p50, 0.001);
  EXPECT_GT(s.LatencyQuantile(ServedFunction::kCheckMa, 0.985), 0.025);
  EXPECT_LE(s.LatencyQuantile(ServedFunction::kCheckMa, 0.985), 0.05);
  // Place 99.9 falls on the 3 s reply, for which the highest bound itself is the expected answer.
  EXPECT_EQ(s.LatencyQuantile(ServedFunction::kCheckMa, 0.999), kLatencyBounds.back());
  // A function without replies gives 0, not a division by its zero count.
  EXPECT_EQ(s.LatencyQuantile(ServedFunction::kGetKey, 0.5), 0);
}

TEST(MetricsTest, PrometheusTextIsWellFormedAndCarriesTheCounts) {
  Metrics metrics("1.2.3");
  const ReplyOutcome accepted = Outcome(ServedFunction::kCheckMa, 1);
  const ReplyOutcome wrong = Outcome(ServedFunction::kCheckMa, 0, Refusal::kWrongCode);
  // Its value is 0, but as it was not answered it must appear under result="none" and not be added
  // to result="0".
  const ReplyOutcome unanswered =
      Outcome(ServedFunction::kGetKey, 0, Refusal::kRequestError, false);
  metrics.Record(&accepted, 200, std::chrono::microseconds(400));
  metrics.Record(&accepted, 200, std::chrono::microseconds(800));
  metrics.Record(&wrong, 200, milliseconds(3));
  metrics.Record(&unanswered, 200, milliseconds(1));
  metrics.Record(nullptr, 413, milliseconds(0));
  const std::string text = metrics.RenderPrometheus();

  // The le rows are cumulative: latencies of 0.4, 0.8 and 3 ms give 1 up to 0.0005, 2 up to 0.001
  // and 3 from 0.005 on. The newline closing each expected line matters, since without it a count
  // of 1 would also match 10.
  for (const char* line : {
           "pindrel_requests_total{function=\"CHECKMA\",result=\"1\"} 2\n",
           "pindrel_requests_total{function=\"CHECKMA\",result=\"0\"} 1\n",
           "pindrel_requests_total{function=\"GETKEY\",result=\"none\"} 1\n",
           "pindrel_request_duration_seconds_bucket{function=\"CHECKMA\",le=\"0.0005\"} 1\n",
           "pindrel_request_duration_seconds_bucket{function=\"CHECKMA\",le=\"0.001\"} 2\n",
           "pindrel_request_duration_seconds_bucket{function=\"CHECKMA\",le=\"0.005\"} 3\n",
           "pindrel_request_duration_seconds_bucket{function=\"CHECKMA\",le=\"+Inf\"} 3\n",
           "pindrel_request_duration_seconds_count{function=\"CHECKMA\"} 3\n",
           "pindrel_http_responses_total{status=\"200\"} 4\n",
           "pindrel_http_responses_total{status=\"413\"} 1\n",
           "pindrel_refusals_total{reason=\"wrong_code\"} 1\n",
           "pindrel_refusals_total{reason=\"request_error\"} 1\n",
           "pindrel_build_info{version=\"1.2.3\"} 1\n",
       }) {
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  }
  // The snapshot counts accepted replies under kNone, but they must not be exported as a refusal
  // reason.
  EXPECT_EQ(text.find("reason=\"none\""), std::string::npos);

  // Every sample belongs to a family declared before it, with a number for its value.
  const std::regex sample(R"(([a-z_]+)(\{[a-z_]+="[^"\\\n]*"(,[a-z_]+="[^"\\\n]*")*\})? \S+)");
  const std::regex type(R"(# TYPE ([a-z_]+) (counter|gauge|histogram))");
  // Filled while the lines are read in order, so a sample placed ahead of its TYPE line fails the
  // check.
  std::set<std::string> declared;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (line.starts_with("# HELP ")) continue;
    if (std::regex_match(line, m, type)) {
      declared.insert(m[1]);
      continue;
    }
    ASSERT_TRUE(std::regex_match(line, m, sample)) << line;
    std::string family = m[1];
    // A histogram declares only its base name, while its samples carry a suffix:
    // pindrel_request_duration_seconds_bucket is looked up as pindrel_request_duration_seconds. A
    // name that is declared as it stands keeps its ending.
    for (const char* suffix : {"_bucket", "_sum", "_count"}) {
      if (family.ends_with(suffix) && !declared.count(family)) {
        family.resize(family.size() - std::strlen(suffix));
      }
    }
    EXPECT_TRUE(declared.count(family)) << line;
    // Taken from the last space, because a label value may itself contain spaces.
    const std::string value = line.substr(line.rfind(' ') + 1);
    EXPECT_NO_THROW((void)std::stod(value)) << line;
  }
  // No database or connection failure was recorded above, yet their families must be declared all
  // the same.
  for (const char* family :
       {"pindrel_database_failures_total", "pindrel_db_sessions", "process_start_time_seconds",
        "pindrel_settings_load_failures_total", "pindrel_connection_failures_total"}) {
    EXPECT_TRUE(declared.count(family)) << family;
  }
}

TEST(StatusPageTest, CarriesTheCountsAndEscapesWhatItShows) {
  // The version and the health message below hold markup characters, so missing escaping would
  // show in the page.
  Metrics metrics("v<1>");
  const ReplyOutcome lost = Outcome(ServedFunction::kCheckMa, 0, Refusal::kChequeLost);
  for (int i = 0; i < 3; ++i) metrics.Record(&lost, 200, milliseconds(2));
  metrics.Record(nullptr, 405, milliseconds(0));
  const std::string page = metrics.RenderStatusPage({false, "no such table: \"GS\" <x>"});

  for (const char* part : {
           "<meta http-equiv=\"refresh\" content=\"5\">",
           "id=\"requests-CHECKMA-0\">3<",
           "id=\"requests-CHECKMA-total\">3<",
           "id=\"refusals-cheque_lost\" x=",
           "id=\"status-405\">1<",
           "id=\"version\">v&lt;1&gt;<",
           "故障 failing: no such table: &quot;GS&quot; &lt;x&gt;",
           "<svg",
           "支票已挂失",
       }) {
    EXPECT_NE(page.find(part), std::string::npos) << part;
  }
  // The page renews itself through the meta refresh and needs no script.
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_NE(metrics.RenderStatusPage({true, "ok"}).find("正常 ok"), std::string::npos);
}

}  // namespace
}  // namespace pindrel::host
