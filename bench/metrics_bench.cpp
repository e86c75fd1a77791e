// The cost the host's metrics add to each request: Metrics::Record on one thread and on
// several at once (each thread records into its own shard of atomics), beside the cheapest
// request there is, GETKEY answered in-process by Reply; and the cost of rendering the pages.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "bench_support.h"
#include "host/metrics.h"
#include "pindrel/clsCheckMa.h"

namespace {
namespace fs = std::filesystem;

constexpr char kGetKey[] =
    "<REQUEST><FILELIST/><CALLFUNC><COM NAME=\"b\" FUNCTION=\"GETKEY\"><PARAMLIST/></COM>"
    "<RETURN><VALUE/><ERROR><MESSAGE/></ERROR></RETURN></CALLFUNC></REQUEST>";

// A module folder whose seal.ini points KEYPATH at a folder with a centre key file.
class Environment {
 public:
  Environment() {
    root_ = fs::temp_directory_path() / ("pindrel-metrics-bench-" + std::to_string(::getpid()));
    for (const char* sub : {"module", "win", "keys"}) fs::create_directories(root_ / sub);
    setenv("PINDREL_MODULE_DIR", (root_ / "module").c_str(), 1);
    setenv("PINDREL_WINDIR", (root_ / "win").c_str(), 1);
    pindrel::bench::SealIniValues values;
    values.key_path = (root_ / "keys").string();
    std::ofstream(root_ / "module" / "seal.ini", std::ios::binary)
        << pindrel::bench::RealisticSealIni(values);
    std::ofstream(root_ / "keys" / "vrk.dat", std::ios::binary) << "CENTRE-KEY\r\n";
    pindrel::bench::WaitForSettledFiles();
  }
  ~Environment() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

 private:
  fs::path root_;
};

pindrel::host::Metrics* metrics = nullptr;

pindrel::ReplyOutcome Accepted() {
  pindrel::ReplyOutcome outcome;
  outcome.function = pindrel::ServedFunction::kCheckMa;
  outcome.answered = true;
  outcome.value = 1;
  return outcome;
}

void BM_Record(benchmark::State& state) {
  const pindrel::ReplyOutcome outcome = Accepted();
  for (auto _ : state) {
    metrics->Record(&outcome, 200, std::chrono::microseconds(450));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Record);
BENCHMARK(BM_Record)->Threads(2)->Threads(4)->UseRealTime();

// The reference: the cheapest request the service answers, on this thread's own instance.
void BM_GetKeyReply(benchmark::State& state) {
  pindrel::clsCheckMa service;
  for (auto _ : state) {
    std::string text = kGetKey;
    service.Reply(text);
    benchmark::DoNotOptimize(text.data());
  }
  if (service.LastOutcome().value != 1) state.SkipWithError("GETKEY was not answered with 1");
}
BENCHMARK(BM_GetKeyReply);

void BM_RenderPrometheus(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(metrics->RenderPrometheus());
}
BENCHMARK(BM_RenderPrometheus);

void BM_RenderStatusPage(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(metrics->RenderStatusPage({true, "ok"}));
}
BENCHMARK(BM_RenderStatusPage);

}  // namespace

int main(int argc, char** argv) {
  pindrel::bench::Initialize(argc, argv);
  Environment environment;
  pindrel::host::Metrics shared("bench");
  metrics = &shared;
  pindrel::bench::RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  const double record = reporter.Time("BM_Record");
  const double getkey = reporter.Time("BM_GetKeyReply");
  std::printf("\nMetrics::Record %.1f ns, GETKEY Reply in-process %.1f ns\n", record, getkey);
  std::printf("Record / GETKEY Reply = %s (target: <= 0.05)\n",
              pindrel::bench::Ratio(record, getkey).c_str());
  using pindrel::bench::Goal;
  pindrel::bench::RecordResult("metrics_record_over_getkey_reply", getkey > 0 ? record / getkey : 0,
                               Goal::kAtMost, 0.05);
  // With several threads the reported time is the wall time over all threads' records: the
  // time one record takes on its thread is that times the number of threads.
  for (int threads : {2, 4}) {
    const double wall = reporter.Time("BM_Record/threads:" + std::to_string(threads));
    std::printf("Record on %d threads at once: %.1f ns per record on its thread (%u CPUs here)\n",
                threads, wall * threads, std::thread::hardware_concurrency());
  }
  std::printf("GET /metrics renders in %.1f us, GET / in %.1f us\n",
              reporter.Time("BM_RenderPrometheus") / 1000,
              reporter.Time("BM_RenderStatusPage") / 1000);
  benchmark::Shutdown();
  return 0;
}
