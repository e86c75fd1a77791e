/* The old-code check, library "pdcheck.dll", ABI version 1.
 *
 * A pdcheck library exports these C routines. Texts are NUL-terminated, in the machine's
 * ANSI code page; every buffer belongs to the caller.
 *
 *   PdCheckAbiVersion()  required: returns PINDREL_PDCHECK_ABI_VERSION; the host refuses a
 *                        library without it or with another value.
 *   CheckPD(...)         required: non-zero when `code` (code_len bytes) belongs to the
 *                        record (record_len bytes, 30 as the service calls it) stored for
 *                        this login date and cheque number; 0 otherwise.
 *   MakePD(...)          optional: writes the 30 record bytes that CheckPD accepts for a login
 *                        date, cheque number and code into record[0..29] (record_len is the
 *                        buffer's size, at least 30); returns 30, or 0 on failure. The issuing
 *                        tool needs it; the service does not.
 *   PdCheckLastError()   optional: after CheckPD returned 0 or MakePD failed, a description
 *                        of the failure when the routine could not do its work (e.g. no key),
 *                        "" when CheckPD simply refused the code. Per thread; owned by the
 *                        library, valid until the thread's next call. The host raises an
 *                        error with this text instead of treating the answer as a refusal.
 *
 * The reference library (pdcheck.so) lays a record out as
 *   byte 0       version, 1
 *   bytes 1-7    salt, random per record
 *   bytes 8-29   the first 22 bytes of HMAC-SHA256(key, LP(login_date) LP(check_no)
 *                salt LP(code)), LP(x) = 4-byte big-endian length of x followed by x
 * and compares in constant time. The key is the content of the file named by
 * PINDREL_PDCHECK_KEY_FILE (default $PINDREL_WINDIR/pdcheck.key, PINDREL_WINDIR defaulting to
 * /etc/pindrel) without a trailing line end; a missing, unreadable or empty key file makes
 * CheckPD return 0 and MakePD fail, with PdCheckLastError naming the file. */
#ifndef PINDREL_COMPONENT_PDCHECK_H_
#define PINDREL_COMPONENT_PDCHECK_H_

#include <stdint.h>

#include "pindrel/component_export.h"

#define PINDREL_PDCHECK_ABI_VERSION 1u
#define PINDREL_PDCHECK_RECORD_SIZE 30

PINDREL_COMPONENT_API uint32_t PdCheckAbiVersion(void);
PINDREL_COMPONENT_API int16_t CheckPD(const char* login_date, const char* check_no,
                                      const uint8_t* record, int32_t record_len,
                                      const uint8_t* code, int32_t code_len);
PINDREL_COMPONENT_API int32_t MakePD(const char* login_date, const char* check_no,
                                     const uint8_t* code, int32_t code_len, uint8_t* record,
                                     int32_t record_len);
PINDREL_COMPONENT_API const char* PdCheckLastError(void);

typedef uint32_t (*pindrel_pdcheck_abi_version_fn)(void);
typedef int16_t (*pindrel_check_pd_fn)(const char* login_date, const char* check_no,
                                       const uint8_t* record, int32_t record_len,
                                       const uint8_t* code, int32_t code_len);
typedef int32_t (*pindrel_make_pd_fn)(const char* login_date, const char* check_no,
                                      const uint8_t* code, int32_t code_len, uint8_t* record,
                                      int32_t record_len);
typedef const char* (*pindrel_pdcheck_last_error_fn)(void);

#endif /* PINDREL_COMPONENT_PDCHECK_H_ */
