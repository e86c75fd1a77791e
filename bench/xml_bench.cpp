// What the well-formedness check costs a request: the check alone on a CHECKMA call message,
// beside a plain pugixml parse of the same text (the direct path) and the whole load (check +
// parse) as the message objects do it; then the check's rate on a 1 MiB request. Prints the
// figures and their ratios.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <pugixml.hpp>
#include <string>

#include "bench_support.h"
#include "helpers/call_message.h"
#include "platform/xml.h"
#include "platform/xml_check.h"

namespace {

// Small input shared by the first three benchmarks, so their times can be divided by one another;
// main also builds it again to print its size.
std::string CheckMaText() {
  return pindrel::testing::CallMessage("CHECKMA", {{"ZH", "201000061803"},
                                                   {"ZHDM", "61803"},
                                                   {"ZPH", "00012345"},
                                                   {"ZPLX", "3"},
                                                   {"ZPMA", "123456"}});
}

// Grows the small message to just over 1 MiB. Each added element takes 125 bytes (4 for the start
// tag, 116 of text, 5 for the end tag), so the loop stops after 8389 of them, at 1048625 bytes.
// The single digit from i % 10 keeps that length constant.
std::string LargeText() {
  std::string params;
  for (int i = 0; params.size() < (1 << 20); ++i) {
    params += "<P" + std::to_string(i % 10) + ">" + std::string(116, 'v') + "</P" +
              std::to_string(i % 10) + ">";
  }
  std::string text = CheckMaText();
  // Inserting before the closing tag keeps the new elements inside the parameter list. The tag
  // must occur in the text: insert throws std::out_of_range when find returns npos.
  text.insert(text.find("</PARAMLIST>"), params);
  return text;
}

void BM_Check(benchmark::State& state) {
  const std::string text = CheckMaText();
  for (auto _ : state) {
    // An empty string from the check means the text is well-formed, so a non-empty one marks the
    // run as failed instead of timing a refusal.
    if (!pindrel::platform::WellFormednessProblem(text).empty()) state.SkipWithError("refused");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Check);

// The direct path: pugixml alone, with the options our documents use.
void BM_PugixmlParse(benchmark::State& state) {
  const std::string text = CheckMaText();
  // The document is reused, so each load also pays for discarding the tree of the one before.
  pugi::xml_document doc;
  const unsigned options =
      pugi::parse_default | pugi::parse_declaration | pugi::parse_comments | pugi::parse_pi;
  for (auto _ : state) {
    if (!doc.load_buffer(text.data(), text.size(), options, pugi::encoding_utf8)) {
      state.SkipWithError("parse failed");
    }
  }
}
BENCHMARK(BM_PugixmlParse);

void BM_LoadText(benchmark::State& state) {
  const std::string text = CheckMaText();
  pindrel::platform::XmlDocument doc;
  for (auto _ : state) {
    if (!doc.LoadText(text)) state.SkipWithError("load failed");
  }
}
BENCHMARK(BM_LoadText);

void BM_CheckLarge(benchmark::State& state) {
  const std::string text = LargeText();
  for (auto _ : state) {
    if (!pindrel::platform::WellFormednessProblem(text).empty()) state.SkipWithError("refused");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CheckLarge);

// Parses with parse_default alone, so the tree leaves out the declaration, comments and processing
// instructions that the small parse keeps.
void BM_PugixmlParseLarge(benchmark::State& state) {
  const std::string text = LargeText();
  pugi::xml_document doc;
  for (auto _ : state) {
    if (!doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8)) {
      state.SkipWithError("parse failed");
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PugixmlParseLarge);

}  // namespace

int main(int argc, char** argv) {
  pindrel::bench::Initialize(argc, argv);
  pindrel::bench::RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The times are looked up by benchmark function name, after the run has filled the reporter.
  // Renaming a benchmark means changing its string here too.
  const double check = reporter.Time("BM_Check");
  const double parse = reporter.Time("BM_PugixmlParse");
  const double load = reporter.Time("BM_LoadText");
  const double check_large = reporter.Time("BM_CheckLarge");
  const double parse_large = reporter.Time("BM_PugixmlParseLarge");
  std::printf("\nCHECKMA call message: %zu bytes\n", CheckMaText().size());
  std::printf("check: %.2f us; pugixml parse: %.2f us; load (check + parse): %.2f us\n",
              check / 1000, parse / 1000, load / 1000);
  std::printf("check / parse = %s; load / parse = %s\n",
              pindrel::bench::Ratio(check, parse).c_str(),
              pindrel::bench::Ratio(load, parse).c_str());
  // Both times are divisors below, so the line is left out unless both are positive.
  if (check_large > 0 && parse_large > 0) {
    // Times are handled as nanoseconds: 1 MiB in 2,000,000 ns is 1 / 0.002 s, printed as 500
    // MiB/s.
    const double mib = static_cast<double>(LargeText().size()) / (1 << 20);
    std::printf("1 MiB request: check %.0f MiB/s, pugixml parse %.0f MiB/s\n",
                mib / (check_large / 1e9), mib / (parse_large / 1e9));
  }
  // Recorded in microseconds, with 5 as the upper bound of the goal.
  pindrel::bench::RecordResult("xml_check_checkma_us", check / 1000, pindrel::bench::Goal::kAtMost,
                               5);
  benchmark::Shutdown();
  return 0;
}
