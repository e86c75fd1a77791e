/*
 * Gives the outcome enumerations fixed text labels and gathers the process-wide session and
 * failure counts into one plain structure. The label functions depend on nothing but their
 * argument, while the counter reader draws on state that the session pool, the sessions and the
 * service update as they run. Reading changes none of the failure counters.
 */
#include "pindrel/outcome.h"

#include "platform/db/deadline_session.h"
#include "platform/db/session.h"
#include "platform/db/session_pool.h"
#include "platform/process_counters.h"

namespace pindrel {

// The labels are string literals, so the pointer stays valid for the whole run and must not be
// freed. The switch has no default, which lets a compiler warn when a new enumerator lacks a
// label.
const char* FunctionLabel(ServedFunction function) noexcept {
  switch (function) {
    case ServedFunction::kNone:
      return "none";
    case ServedFunction::kCheckMa:
      return "CHECKMA";
    case ServedFunction::kGetKey:
      return "GETKEY";
    case ServedFunction::kIsExistZPID:
      return "ISEXISTZPID";
    case ServedFunction::kUpdateZPGL:
      return "UpdateZPGL";
    case ServedFunction::kUnknown:
      return "unknown";
    case ServedFunction::kIllFormed:
      return "ill_formed";
  }
  // Reached only by a value outside the cases above, such as one cast from an integer; kUnknown
  // has its own label.
  return "invalid";
}

const char* RefusalLabel(Refusal refusal) noexcept {
  switch (refusal) {
    case Refusal::kNone:
      return "none";
    case Refusal::kChequeLost:
      return "cheque_lost";
    case Refusal::kWrongCode:
      return "wrong_code";
    case Refusal::kAccountMismatch:
      return "account_mismatch";
    case Refusal::kKeyMissing:
      return "key_missing";
    case Refusal::kCipherNotCreated:
      return "cipher_not_created";
    case Refusal::kAlreadyRegistered:
      return "already_registered";
    case Refusal::kMissingRange:
      return "missing_range";
    case Refusal::kRegisterFailure:
      return "register_failure";
    case Refusal::kDatabaseFailure:
      return "database_failure";
    case Refusal::kRequestError:
      return "request_error";
    case Refusal::kIllFormedRequest:
      return "ill_formed_request";
    case Refusal::kUnknownFunction:
      return "unknown_function";
  }
  return "invalid";
}

// Each figure is read on its own, so the result is not one consistent moment: a failure counted
// between two reads may show in one figure and not in another. Relaxed order is enough because no
// other data is read on the strength of these numbers.
ProcessCounters ReadProcessCounters() noexcept {
  const platform::FailureCounters& failures = platform::ProcessFailures();
  constexpr auto kRelaxed = std::memory_order_relaxed;
  ProcessCounters counters;
  counters.pool_idle_sessions = platform::db::SessionPool::Instance().IdleTotal();
  counters.live_sessions = platform::db::Session::LiveCount();
  counters.connection_failures = failures.connection_failures.load(kRelaxed);
  // ServiceCore::Refuse raises this count by one each time it records kDatabaseFailure.
  counters.database_failures = failures.database_failures.load(kRelaxed);
  counters.settings_load_failures = failures.settings_load_failures.load(kRelaxed);
  counters.abandoned_sessions = platform::db::AbandonedSessionCount();
  return counters;
}

}  // namespace pindrel
