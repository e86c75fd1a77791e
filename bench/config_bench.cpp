// The cost of one full settings load (GetParameter, ~150 key reads through the profile
// cache) beside the cost of reading and parsing the same ~6 KB seal.ini once, in the same
// binary; prints both and their ratio.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_support.h"
#include "config/CSysCfg.h"
#include "platform/profile_document.h"

namespace {
namespace fs = std::filesystem;

class Environment {
 public:
  Environment() {
    root_ = fs::temp_directory_path() / ("pindrel-config-bench-" + std::to_string(::getpid()));
    fs::create_directories(root_ / "module");
    fs::create_directories(root_ / "win");
    setenv("PINDREL_MODULE_DIR", (root_ / "module").c_str(), 1);
    setenv("PINDREL_WINDIR", (root_ / "win").c_str(), 1);
    bytes_ = pindrel::bench::RealisticSealIni();
    std::ofstream(seal_ini(), std::ios::binary) << bytes_;
    pindrel::bench::WaitForSettledFiles();
  }
  ~Environment() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path seal_ini() const { return root_ / "module" / "seal.ini"; }
  size_t size() const { return bytes_.size(); }

 private:
  fs::path root_;
  std::string bytes_;
};

Environment* env = nullptr;

void BM_GetParameter(benchmark::State& state) {
  pindrel::CSysCfg cfg;
  for (auto _ : state) {
    if (cfg.GetParameter() != -1) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(cfg.Usermode);
  }
}
BENCHMARK(BM_GetParameter);

// What each configuration object of an operation costs: creation plus one load.
void BM_CreateAndLoad(benchmark::State& state) {
  for (auto _ : state) {
    pindrel::CSysCfg cfg;
    benchmark::DoNotOptimize(cfg.GetParameter());
  }
}
BENCHMARK(BM_CreateAndLoad);

// The direct path: read the file and parse it once.
void BM_ReadAndParseOnce(benchmark::State& state) {
  for (auto _ : state) {
    std::ifstream in(env->seal_ini(), std::ios::binary);
    std::string bytes(fs::file_size(env->seal_ini()), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    pindrel::platform::ProfileDocument document(std::move(bytes));
    benchmark::DoNotOptimize(document.Find("USER", "MODE"));
  }
}
BENCHMARK(BM_ReadAndParseOnce);

}  // namespace

int main(int argc, char** argv) {
  pindrel::bench::Initialize(argc, argv);
  Environment environment;
  env = &environment;
  pindrel::bench::RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double load = reporter.Time("BM_GetParameter");
  const double create = reporter.Time("BM_CreateAndLoad");
  const double parse = reporter.Time("BM_ReadAndParseOnce");
  std::printf("\nseal.ini: %zu bytes\n", environment.size());
  std::printf(
      "GetParameter: %.1f us; creation + GetParameter: %.1f us; read + parse once: %.1f us\n",
      load / 1000, create / 1000, parse / 1000);
  if (parse > 0) {
    std::printf("GetParameter / parse once = %.2f; creation + load / parse once = %.2f\n",
                load / parse, create / parse);
  }
  benchmark::Shutdown();
  return 0;
}
