/*
 * Numbers objects per thread without a lock, so two threads can hand out equal ids.
 */
#include "data/modClassIDGenerator.h"

#include <limits>

#include "platform/error.h"

namespace pindrel::modClassIDGenerator {

namespace {
thread_local int32_t g_counter = 0;
}  // namespace

int32_t NextClassDebugID() {
  // Tested before incrementing, because signed overflow is undefined.
  if (g_counter == std::numeric_limits<int32_t>::max()) {
    platform::RaiseStandard(platform::errnum::kOverflow, "modClassIDGenerator");
  }
  return ++g_counter;
}

}  // namespace pindrel::modClassIDGenerator
