// The C interface: a thin layer over clsCheckMa that lets no exception cross it.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "pindrel/clsCheckMa.h"
#include "pindrel/pindrel.h"
#include "platform/error.h"

struct pindrel_service {
  pindrel::clsCheckMa service;
};

namespace {

using pindrel::Refusal;
using pindrel::ServedFunction;

// The C constants are the C++ enumerators' values.
static_assert(PINDREL_FUNCTION_CHECKMA == static_cast<int>(ServedFunction::kCheckMa));
// pindrel_outcome and the label functions cast between the two sides without a table, so a value
// listed here that changes on one side alone has to stop the build.
static_assert(PINDREL_FUNCTION_UPDATEZPGL == static_cast<int>(ServedFunction::kUpdateZPGL));
static_assert(PINDREL_FUNCTION_ILL_FORMED == static_cast<int>(ServedFunction::kIllFormed));
static_assert(PINDREL_REFUSAL_CHEQUE_LOST == static_cast<int>(Refusal::kChequeLost));
static_assert(PINDREL_REFUSAL_DATABASE_FAILURE == static_cast<int>(Refusal::kDatabaseFailure));
static_assert(PINDREL_REFUSAL_UNKNOWN_FUNCTION == static_cast<int>(Refusal::kUnknownFunction));

// Copies the text with its terminator into malloc memory, because pindrel_free releases it with
// free. Gives nullptr when the allocation fails.
char* CopyText(const std::string& text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

}  // namespace

extern "C" {

// Writes *error only on failure; the caller then releases the text with pindrel_free. It can be
// nullptr even then, when the copy could not be allocated.
pindrel_service* pindrel_create(char** error) {
  try {
    return new pindrel_service();
  } catch (...) {
    if (error) *error = CopyText(pindrel::platform::CurrentError().description);
    return nullptr;
  }
}

char* pindrel_reply(pindrel_service* service, const char* request) {
  try {
    // A null request is served as an empty text. Without a service nothing is served and the
    // request comes back as a copy.
    std::string text = request ? request : "";
    if (service) service->service.Reply(text);
    return CopyText(text);
  } catch (...) {
    return nullptr;  // only a failed allocation reaches here
  }
}

// Gives -1 and leaves outcome untouched when either pointer is null, else 0. The fields describe
// the last request, so read them before the next reply on the same service.
int pindrel_outcome(const pindrel_service* service, pindrel_reply_outcome* outcome) {
  if (!service || !outcome) return -1;
  const pindrel::ReplyOutcome& last = service->service.LastOutcome();
  outcome->function = static_cast<int32_t>(last.function);
  outcome->answered = last.answered ? 1 : 0;
  outcome->value = last.value;
  outcome->refusal = static_cast<int32_t>(last.refusal);
  outcome->error_number = last.error_number;
  outcome->settings_loaded = service->service.LastSettingsLoad().loaded ? 1 : 0;
  return 0;
}

// The text is not a copy and must not be passed to pindrel_free.
const char* pindrel_settings_failure(const pindrel_service* service) {
  return service ? service->service.LastSettingsLoad().failure.c_str() : "";
}

void pindrel_read_counters(pindrel_counters* counters) {
  if (!counters) return;
  // One reading fills the whole structure, so its fields belong to the same call.
  const pindrel::ProcessCounters now = pindrel::ReadProcessCounters();
  counters->pool_idle_sessions = now.pool_idle_sessions;
  counters->live_sessions = now.live_sessions;
  counters->connection_failures = now.connection_failures;
  counters->database_failures = now.database_failures;
  counters->settings_load_failures = now.settings_load_failures;
  counters->abandoned_sessions = now.abandoned_sessions;
}

const char* pindrel_function_label(int32_t function) {
  return pindrel::FunctionLabel(static_cast<ServedFunction>(function));
}

const char* pindrel_refusal_label(int32_t refusal) {
  return pindrel::RefusalLabel(static_cast<Refusal>(refusal));
}

void pindrel_free(char* text) { std::free(text); }

// Deleting nullptr does nothing, so the result of a failed pindrel_create may be passed here.
void pindrel_destroy(pindrel_service* service) { delete service; }

}  // extern "C"
