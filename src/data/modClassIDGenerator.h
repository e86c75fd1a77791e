// The class debug-id counter that the connection, recordset and command wrappers draw from
// at creation.
#pragma once

#include <cstdint>

namespace pindrel::modClassIDGenerator {

// Adds 1 to this thread's counter (0 before the thread's first call) and returns the new
// value, so the first id on a thread is 1. Raises overflow (6) when the counter is at the
// largest 32-bit value.
int32_t NextClassDebugID();

}  // namespace pindrel::modClassIDGenerator
