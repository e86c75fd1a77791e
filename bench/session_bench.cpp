// What bounding database calls by their deadline costs: a point query on a PostgreSQL session
// with a command time-out of 30 s, bounded by its socket's deadline (a direct connection) or
// by a thread of its own (what a connection through a relay gets), beside the same query
// unbounded (command time-out 0). Prints each and the cost per call. Needs the server of
// scripts/with_pg.sh (make bench starts one).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <optional>

#include "bench_support.h"
#include "helpers/pg_server.h"
#include "platform/db/deadline_session.h"
#include "platform/db/odbc/odbc.h"

namespace {

using pindrel::platform::Variant;
using pindrel::platform::db::Session;

std::optional<pindrel::testing::PgServer> server;

enum class Bound { kNone, kSocket, kThread };

void PointQuery(benchmark::State& state, Bound bound) {
  if (!server) {
    state.SkipWithError("no PostgreSQL: PINDREL_TEST_PG_* not set");
    return;
  }
  std::unique_ptr<Session> session =
      pindrel::platform::db::odbc::OpenSession(server->connection, server->user, server->password);
  if (bound == Bound::kThread) session = pindrel::platform::db::WithDeadline(std::move(session));
  session->CommandTimeout(bound == Bound::kNone ? 0 : 30);
  const std::vector<Variant> params{Variant(int32_t{7})};
  for (auto _ : state) {
    benchmark::DoNotOptimize(session->Execute("SELECT ? + 1", params));
  }
}

void BM_Unbounded(benchmark::State& state) { PointQuery(state, Bound::kNone); }
void BM_SocketDeadline(benchmark::State& state) { PointQuery(state, Bound::kSocket); }
void BM_ThreadDeadline(benchmark::State& state) { PointQuery(state, Bound::kThread); }

BENCHMARK(BM_Unbounded);
BENCHMARK(BM_SocketDeadline);
BENCHMARK(BM_ThreadDeadline);

}  // namespace

int main(int argc, char** argv) {
  pindrel::bench::Initialize(argc, argv);
  server = pindrel::testing::TestPgServer();
  pindrel::bench::RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double unbounded = reporter.Time("BM_Unbounded");
  std::printf("\nPostgreSQL point query, unbounded: %.1f us\n", unbounded / 1e3);
  for (const char* name : {"BM_SocketDeadline", "BM_ThreadDeadline"}) {
    const double bounded = reporter.Time(name);
    if (bounded <= 0 || unbounded <= 0) continue;
    std::printf("%s: %.1f us, %+.1f us per call (bounded / unbounded = %s)\n", name + 3,
                bounded / 1e3, (bounded - unbounded) / 1e3,
                pindrel::bench::Ratio(bounded, unbounded).c_str());
  }
  benchmark::Shutdown();
  return 0;
}
