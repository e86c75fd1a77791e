// What a host needs to know about each answer without reading the answer text again: the
// function served, the result value, why a request was refused, the outcome of the
// instance's settings load, and counters of the whole process.
#pragma once

#include <cstdint>
#include <string>

#include "pindrel/export.h"

namespace pindrel {

// The operation a Reply served. The values are those of PINDREL_FUNCTION_* in pindrel.h.
enum class ServedFunction : int32_t {
  kNone = 0,         // no Reply has run on the instance yet
  kCheckMa = 1,      // CHECKMA
  kGetKey = 2,       // GETKEY
  kIsExistZPID = 3,  // ISEXISTZPID
  kUpdateZPGL = 4,   // the client request "UpdateZPGL"
  kUnknown = 5,      // a call message naming a function the service does not serve
  kIllFormed = 6,    // a text that is not a well-formed XML document
};

// Why a request was not served with success, decided where the service decides it. The
// values are those of PINDREL_REFUSAL_* in pindrel.h.
enum class Refusal : int32_t {
  kNone = 0,               // served with success
  kChequeLost = 1,         // CHECKMA: the cheque is reported lost
  kWrongCode = 2,          // CHECKMA: the payment code does not match
  kAccountMismatch = 3,    // CHECKMA: the branch's account code differs from the centre's
  kKeyMissing = 4,         // CHECKMA, GETKEY: the centre key file is missing or its line empty
  kCipherNotCreated = 5,   // CHECKMA: the cipher component made no object
  kAlreadyRegistered = 6,  // ISEXISTZPID: a number of the range is registered
  kMissingRange = 7,       // ISEXISTZPID: the range's first or last number is missing
  kRegisterFailure = 8,    // UpdateZPGL: the run was not registered (not a database failure)
  kDatabaseFailure = 9,    // the database failed: a connection, a statement or a lookup
  kRequestError = 10,      // another raised error: a missing parameter, a value not a number…
  kIllFormedRequest = 11,  // the text is not a well-formed XML document
  kUnknownFunction = 12,   // the function named is not served
};

// The outcome of the last Reply of an instance.
struct ReplyOutcome {
  ServedFunction function = ServedFunction::kNone;
  // False when Reply could write no answer and left the text as it was passed; `refusal`
  // then tells what stopped it.
  bool answered = false;
  // The result value written into the answer: 1 or 0 for the call-message functions, 0 or -1
  // for UpdateZPGL; 0 when nothing was answered.
  int32_t value = 0;
  Refusal refusal = Refusal::kNone;
  // The number of the raised error behind kDatabaseFailure, kRequestError or
  // kRegisterFailure (or behind a missing answer); 0 otherwise, and for a failed lookup that
  // reported its failure as a value.
  int32_t error_number = 0;
};

// The outcome of the settings load an instance ran when it was created. A failed load is
// told to the operator in a notice and does not stop the instance: it still answers, with
// the settings read before the failing key.
struct SettingsLoad {
  bool loaded = false;
  std::string failure;  // the description of the error that stopped the load; empty when loaded
};

// Counters of the whole process, read without stopping the threads that change them.
struct ProcessCounters {
  uint64_t pool_idle_sessions = 0;      // database sessions kept idle in the pool
  uint64_t live_sessions = 0;           // database sessions open: idle ones, ones in use and
                                        // abandoned ones
  uint64_t connection_failures = 0;     // connections that could not be opened
  uint64_t database_failures = 0;       // answers refused for a database failure
  uint64_t settings_load_failures = 0;  // settings loads that stopped at a failing key,
                                        // by any instance or lookup of the process
  uint64_t abandoned_sessions = 0;      // sessions whose call was given up at its deadline
                                        // and has not returned from the driver yet
};

// Stable ASCII labels for logs and metrics: the function as the service names it ("CHECKMA",
// "UpdateZPGL", "unknown", "ill_formed", "none") and the refusal in lower case ("none",
// "cheque_lost", "database_failure", ...). A value outside the enumeration gives "invalid".
PINDREL_EXPORT const char* FunctionLabel(ServedFunction function) noexcept;
PINDREL_EXPORT const char* RefusalLabel(Refusal refusal) noexcept;

// The counters as they stand. Never throws.
PINDREL_EXPORT ProcessCounters ReadProcessCounters() noexcept;

}  // namespace pindrel
