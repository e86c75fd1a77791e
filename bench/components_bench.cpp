// The cost of the component layer on the payment-code path: creating the cipher by name and
// feeding it eight inputs through late-bound calls, beside the same keyed hash computed
// directly in this binary, and one ReverseKey call through the library registry. Prints the
// ratio of the first two.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"
#include "platform/components.h"

namespace {

const std::vector<std::string> kInputs = {
    "6222020200112233",     "00012345", "1", "0", "0123456789ABCDEF", "FEDCBA9876543210",
    "00112233445566778899", ""};

void CipherByName(benchmark::State& state) {
  for (auto _ : state) {
    auto cipher = pindrel::platform::CreateObject("Ciphercom.Cipher");
    cipher->Call("initzhongzhi");
    for (const std::string& input : kInputs)
      cipher->Call("addzhongzhi", pindrel::platform::Values(input));
    benchmark::DoNotOptimize(cipher->Call("getmima"));
  }
}
BENCHMARK(CipherByName);

// The direct path: the same length-prefixed HMAC-SHA256, no loading, no calls by name.
void HmacDirect(benchmark::State& state) {
  auto prefixed = [](const std::string& s) {
    const auto n = static_cast<uint32_t>(s.size());
    return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                       static_cast<char>(n >> 8), static_cast<char>(n)} +
           s;
  };
  for (auto _ : state) {
    std::string key, message;
    for (size_t i = 4; i < 8; ++i) key += prefixed(kInputs[i]);
    for (const std::string& input : kInputs) message += prefixed(input);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac, &len);
    benchmark::DoNotOptimize(mac);
  }
}
BENCHMARK(HmacDirect);

void ReverseKeyByName(benchmark::State& state) {
  const std::string key(64, 'k');
  for (auto _ : state) benchmark::DoNotOptimize(pindrel::platform::CallReverseKey(key));
}
BENCHMARK(ReverseKeyByName);

}  // namespace

int main(int argc, char** argv) {
  pindrel::bench::Initialize(argc, argv);
  pindrel::bench::RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf(
      "\nCipher by name / direct HMAC = %s\n",
      pindrel::bench::Ratio(reporter.Time("CipherByName"), reporter.Time("HmacDirect")).c_str());
  benchmark::Shutdown();
  return 0;
}
