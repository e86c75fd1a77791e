// What the benchmark programs share: a seal.ini as a site holds it, a reporter that keeps each
// benchmark's time for the final comparison lines, and the start-up with medians by default.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace pindrel::bench {

// The values of seal.ini that point the service at its database and key file.
struct SealIniValues {
  std::string base_mode = "SQLSERVER";
  std::string server = "db01.bank.local";
  std::string seal_base = "SEAL";
  std::string key_path = "D:\\KEY\\";
};

// A ~6 KB seal.ini in the ANSI code page: every section of the settings table, plus the
// sections the suite's other programs keep in the same file.
std::string RealisticSealIni(const SealIniValues& values = {});

// Waits until files written just now are trusted by their stat alone: the profile cache
// re-reads a file changed in the last two seconds on every lookup, and benchmarks measure
// the steady state.
void WaitForSettledFiles();

// Keeps each benchmark's real time per iteration (the median when repetitions are run)
// beside the console output.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only when standard output is a terminal.
  RecordingReporter();
  void ReportRuns(const std::vector<Run>& runs) override;
  // Nanoseconds per iteration of the benchmark whose function is `name` (its options, such
  // as a fixed iteration count, are not part of the name; a run on N > 1 threads is
  // `name` + "/threads:N"); 0 when it did not run.
  double Time(const std::string& name) const;
  // A user counter of that benchmark (its median); 0 when absent.
  double Counter(const std::string& name, const std::string& counter) const;

 private:
  std::map<std::string, double> times_;
  std::map<std::string, std::map<std::string, double>> counters_;
};

// benchmark::Initialize; without arguments of its own a program reports medians of seven
// runs taken in random order, since the machines are shared and their load drifts.
void Initialize(int argc, char** argv);

// "a / b" as text with two decimals, or "n/a" when either did not run.
std::string Ratio(double a, double b);

// How a figure is held against its target.
enum class Goal { kAtMost, kAtLeast };

// Appends one line "name, value, target, met" to the results file that PINDREL_BENCH_RESULTS
// names (nothing when it is unset), from which `make bench` prints its closing summary. A
// value of 0 or less means the figure was not measured: it is recorded as missed.
void RecordResult(const std::string& name, double value, Goal goal, double target);

}  // namespace pindrel::bench
