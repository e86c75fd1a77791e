/* The C interface of libpindrel, for hosts written in other languages.
 * A handle is one service instance: use it from the thread that created it, one call at a
 * time. No function raises; texts are NUL-terminated UTF-8. */
#ifndef PINDREL_PINDREL_H
#define PINDREL_PINDREL_H

#include <stdint.h>

#include "pindrel/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct pindrel_service pindrel_service;

/* The function a reply served (pindrel_reply_outcome.function). */
enum {
  PINDREL_FUNCTION_NONE = 0, /* no reply yet */
  PINDREL_FUNCTION_CHECKMA = 1,
  PINDREL_FUNCTION_GETKEY = 2,
  PINDREL_FUNCTION_ISEXISTZPID = 3,
  PINDREL_FUNCTION_UPDATEZPGL = 4,
  PINDREL_FUNCTION_UNKNOWN = 5,   /* a function the service does not serve */
  PINDREL_FUNCTION_ILL_FORMED = 6 /* not a well-formed XML document */
};

/* Why a request was not served with success (pindrel_reply_outcome.refusal). */
enum {
  PINDREL_REFUSAL_NONE = 0,
  PINDREL_REFUSAL_CHEQUE_LOST = 1,
  PINDREL_REFUSAL_WRONG_CODE = 2,
  PINDREL_REFUSAL_ACCOUNT_MISMATCH = 3,
  PINDREL_REFUSAL_KEY_MISSING = 4,
  PINDREL_REFUSAL_CIPHER_NOT_CREATED = 5,
  PINDREL_REFUSAL_ALREADY_REGISTERED = 6,
  PINDREL_REFUSAL_MISSING_RANGE = 7,
  PINDREL_REFUSAL_REGISTER_FAILURE = 8, /* UpdateZPGL failed, not for a database failure */
  PINDREL_REFUSAL_DATABASE_FAILURE = 9,
  PINDREL_REFUSAL_REQUEST_ERROR = 10, /* another raised error: missing parameter, ... */
  PINDREL_REFUSAL_ILL_FORMED_REQUEST = 11,
  PINDREL_REFUSAL_UNKNOWN_FUNCTION = 12
};

/* The outcome of the last reply of an instance. */
typedef struct pindrel_reply_outcome {
  int32_t function;        /* PINDREL_FUNCTION_* */
  int32_t answered;        /* 0 when no answer could be written: the text came back as sent */
  int32_t value;           /* result value: 1/0 (call messages), 0/-1 (UpdateZPGL) */
  int32_t refusal;         /* PINDREL_REFUSAL_* */
  int32_t error_number;    /* number of the raised error behind the refusal, else 0 */
  int32_t settings_loaded; /* 1 when the settings load at creation completed, else 0 */
} pindrel_reply_outcome;

/* Counters of the whole process. */
typedef struct pindrel_counters {
  uint64_t pool_idle_sessions;     /* database sessions kept idle in the pool */
  uint64_t live_sessions;          /* database sessions open, idle, in use or abandoned */
  uint64_t connection_failures;    /* connections that could not be opened */
  uint64_t database_failures;      /* answers refused for a database failure */
  uint64_t settings_load_failures; /* settings loads that stopped at a failing key */
  uint64_t abandoned_sessions;     /* sessions whose call was given up at its deadline and has
                                      not returned from the driver yet */
} pindrel_counters;

/* Creates a service instance. A broken settings file does not fail the creation: the
 * operator is told in a notice on standard error, the instance answers with the settings
 * read before the failing key, and pindrel_outcome / pindrel_settings_failure report it.
 * NULL only when the instance cannot be allocated; then, when `error` is not NULL, *error
 * receives a description to free with pindrel_free (or NULL when even that fails). */
PINDREL_EXPORT pindrel_service* pindrel_create(char** error);

/* Answers one request. Returns a newly allocated answer text (free it with pindrel_free),
 * or NULL only when memory runs out. A NULL `service` answers with the request unchanged. */
PINDREL_EXPORT char* pindrel_reply(pindrel_service* service, const char* request);

/* Fills *outcome with the outcome of the last pindrel_reply on `service`. Returns 0, or -1
 * (leaving *outcome alone) when either pointer is NULL. */
PINDREL_EXPORT int pindrel_outcome(const pindrel_service* service, pindrel_reply_outcome* outcome);

/* The description of the error that stopped the settings load at creation; "" when it
 * completed or `service` is NULL. Owned by the instance, valid until it is destroyed. */
PINDREL_EXPORT const char* pindrel_settings_failure(const pindrel_service* service);

/* Fills *counters with the process's counters; NULL is ignored. */
PINDREL_EXPORT void pindrel_read_counters(pindrel_counters* counters);

/* Stable ASCII labels of a PINDREL_FUNCTION_* or PINDREL_REFUSAL_* value ("CHECKMA",
 * "cheque_lost", ...), for logs and metrics; "invalid" for any other value. Static texts. */
PINDREL_EXPORT const char* pindrel_function_label(int32_t function);
PINDREL_EXPORT const char* pindrel_refusal_label(int32_t refusal);

/* Frees a text returned by this interface; NULL is ignored. */
PINDREL_EXPORT void pindrel_free(char* text);

/* Destroys an instance; NULL is ignored. */
PINDREL_EXPORT void pindrel_destroy(pindrel_service* service);

#ifdef __cplusplus
}
#endif

#endif
