/* The C interface of libpindrel, for hosts written in other languages.
 * A handle is one service instance: use it from the thread that created it, one call at a
 * time. No function raises; texts are NUL-terminated UTF-8. */
#ifndef PINDREL_PINDREL_H
#define PINDREL_PINDREL_H

#include "pindrel/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct pindrel_service pindrel_service;

/* Creates a service instance; NULL when it cannot be created (a broken settings file), in
 * which case, when `error` is not NULL, *error receives a description to free with
 * pindrel_free. */
PINDREL_EXPORT pindrel_service* pindrel_create(char** error);

/* Answers one request. Returns a newly allocated answer text (free it with pindrel_free),
 * or NULL only when memory runs out. */
PINDREL_EXPORT char* pindrel_reply(pindrel_service* service, const char* request);

/* Frees a text returned by this interface; NULL is ignored. */
PINDREL_EXPORT void pindrel_free(char* text);

/* Destroys an instance; NULL is ignored. */
PINDREL_EXPORT void pindrel_destroy(pindrel_service* service);

#ifdef __cplusplus
}
#endif

#endif
