// The in-process side of bench/load.sh: `Reply` on one request text from several threads, each
// with its own clsCheckMa as the HTTP host's workers have, for a fixed time. Prints
//   requests/s=R p50_us=P p99_us=Q
// on one line. Before timing, one answer must contain EXPECTED, so a failing request is
// never what is measured.
// Usage: reply_load REQUEST_FILE EXPECTED THREADS SECONDS
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "pindrel/clsCheckMa.h"

namespace {

using Clock = std::chrono::steady_clock;

// Each thread writes to its own Worker, and main reads them after joining, so no lock is needed.
struct Worker {
  std::vector<uint32_t> latencies_ns;
  uint64_t wrong = 0;  // answers without EXPECTED
};

void Run(const std::string& request, const std::string& expected, const std::atomic<bool>& stop,
         Worker& out) {
  pindrel::clsCheckMa service;
  // Room for 1048576 latencies, so the vector does not reallocate and copy during the run until a
  // thread passes that many requests.
  out.latencies_ns.reserve(1 << 20);
  std::string text;
  while (!stop.load(std::memory_order_relaxed)) {
    // Reply overwrites its argument with the answer. The copy is made before the clock starts and
    // is not part of the latency.
    text = request;
    const auto start = Clock::now();
    service.Reply(text);
    const auto took = Clock::now() - start;
    // Clamped to 32 bits, about 4.29 s: a call of 5 s is stored as that maximum, where a bare cast
    // would wrap to about 0.7 s.
    out.latencies_ns.push_back(static_cast<uint32_t>(std::min<int64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(took).count(), UINT32_MAX)));
    if (text.find(expected) == std::string::npos) ++out.wrong;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: reply_load REQUEST_FILE EXPECTED THREADS SECONDS\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string request((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string expected = argv[2];
  const int threads = std::atoi(argv[3]);
  const double seconds = std::atof(argv[4]);
  // A file that cannot be opened gives an empty request, and text that is not a number gives 0, so
  // both end here.
  if (request.empty() || threads < 1 || seconds <= 0) {
    std::fprintf(stderr, "reply_load: need a request file, THREADS >= 1 and SECONDS > 0\n");
    return 2;
  }
  {
    pindrel::clsCheckMa probe;
    std::string text = request;
    probe.Reply(text);
    if (text.find(expected) == std::string::npos) {
      std::fprintf(stderr, "reply_load: the answer lacks %s:\n%s\n", expected.c_str(),
                   text.c_str());
      return 1;
    }
  }

  std::atomic<bool> stop{false};
  // Sized before the threads start and not resized later, since each thread holds a reference to
  // its element.
  std::vector<Worker> workers(static_cast<size_t>(threads));
  std::vector<std::thread> pool;
  const auto start = Clock::now();
  for (Worker& w : workers)
    pool.emplace_back(Run, std::cref(request), std::cref(expected), std::cref(stop), std::ref(w));
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (std::thread& t : pool) t.join();
  // Taken after the joins, so the time covers the requests still running when stop was set, which
  // are counted too.
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();

  std::vector<uint32_t> all;
  uint64_t wrong = 0;
  for (const Worker& w : workers) {
    all.insert(all.end(), w.latencies_ns.begin(), w.latencies_ns.end());
    wrong += w.wrong;
  }
  if (all.empty()) {
    std::fprintf(stderr, "reply_load: no request finished within %.3f s\n", seconds);
    return 1;
  }
  std::sort(all.begin(), all.end());
  // Takes the sample at the rounded-down rank: with 1000 samples p99 is index 0.99 * 999 = 989.
  // Needs sorted, non-empty data; dividing by 1e3 turns nanoseconds into microseconds.
  const auto at = [&](double q) { return all[static_cast<size_t>(q * (all.size() - 1))] / 1e3; };
  std::printf("requests/s=%.0f p50_us=%.1f p99_us=%.1f\n", all.size() / elapsed, at(0.50),
              at(0.99));
  // The result line is already printed by now, so a caller must check the exit status as well.
  if (wrong != 0) {
    std::fprintf(stderr, "reply_load: %llu answers lacked %s\n",
                 static_cast<unsigned long long>(wrong), expected.c_str());
    return 1;
  }
  return 0;
}
