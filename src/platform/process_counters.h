// Failure counts of the whole process, for the host's metrics. Relaxed atomics: any thread
// bumps them without a lock, and a reader sees each count as it stood at some moment.
#pragma once

#include <atomic>
#include <cstdint>

namespace pindrel::platform {

struct FailureCounters {
  std::atomic<uint64_t> connection_failures{0};     // connections that could not be opened
  std::atomic<uint64_t> database_failures{0};       // answers refused for a database failure
  std::atomic<uint64_t> settings_load_failures{0};  // settings loads stopped at a failing key
};

FailureCounters& ProcessFailures() noexcept;

inline void Bump(std::atomic<uint64_t>& counter) noexcept {
  counter.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace pindrel::platform
