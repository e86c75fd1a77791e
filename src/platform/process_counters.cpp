/*
 * Hands every caller the same function-local static, whose initialization is thread-safe.
 */
#include "platform/process_counters.h"

namespace pindrel::platform {

FailureCounters& ProcessFailures() noexcept {
  static FailureCounters counters;
  return counters;
}

}  // namespace pindrel::platform
