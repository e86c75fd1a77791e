// Error numbers of the database platform, the one table every backend raises from. They
// follow the numbering of the object model the wrappers were written against, so that a
// stored ErrorNum means the same thing on every backend.
#pragma once

#include <cstdint>
#include <string>

#include "platform/error.h"

namespace pindrel::platform::db {

namespace dberr {
// Backend failures.
inline constexpr int32_t kStatement = -2147217900;          // a statement failed to prepare or run
inline constexpr int32_t kOpenFailed = -2147467259;         // no connection opened, or link lost
inline constexpr int32_t kConstraint = -2147217873;         // a constraint refused a write
inline constexpr int32_t kParameterMissing = -2147217904;   // a wrong number of values
inline constexpr int32_t kRowNotFound = -2147217864;        // the row to update/delete is gone
inline constexpr int32_t kMultipleStep = -2147217887;       // a value the field does not take
inline constexpr int32_t kNoTransaction = -2147168242;      // commit/rollback without BeginTrans
inline constexpr int32_t kTransactionActive = -2147168237;  // a nested BeginTrans the server lacks
// Object-model misuse.
inline constexpr int32_t kBadArguments = -2146825287;      // wrong type / out of range / conflict
inline constexpr int32_t kNoCurrentRecord = -2146825267;   // BOF or EOF, or the row was deleted
inline constexpr int32_t kItemNotFound = -2146825023;      // no field/parameter of that name/index
inline constexpr int32_t kNotInThisContext = -2146825069;  // e.g. Close with a pending edit
inline constexpr int32_t kObjectClosed = -2146824584;      // operation needs an open object
inline constexpr int32_t kObjectOpen = -2146824583;        // operation needs a closed object
inline constexpr int32_t kNoConnection = -2146824579;      // recordset/command without connection
inline constexpr int32_t kBadParameter = -2146824580;      // parameter improperly defined
inline constexpr int32_t kProviderNotFound = -2146824582;  // unknown or unavailable provider
inline constexpr int32_t kNotSupported =
    -2146825037;  // read-only lock, or a feature the backend lacks
}  // namespace dberr

// True for the number of an error the database platform raised: its numbers are all
// negative, those of every other layer positive.
constexpr bool IsDatabaseErrorNumber(int32_t number) noexcept { return number < 0; }

// Raises platform::Error with `number`, source "pindrel.db" and `description`.
[[noreturn]] void RaiseDb(int32_t number, std::string description, NativeCause cause = {});

// What a backend failure means to the code that reacts to it, decided from its native cause
// alone (never from its text).
// The connection is gone (ODBC SQLSTATE class 08, PostgreSQL's 57P01 terminated by the
// administrator and 57P02 server crash): the session must be replaced.
bool IsLinkLost(const NativeCause& cause);
// A statement the server prepared earlier no longer fits the schema (ODBC SQLSTATE 0A000, which
// PostgreSQL reports for a cached plan whose result columns changed): prepared afresh, it runs.
bool IsStalePlan(const NativeCause& cause);
// Another session holds what the statement needs (SQLite BUSY or LOCKED; SQLSTATE 40001
// serialization failure, 40P01 deadlock, 55P03 lock not available): the work may succeed later.
bool IsLockConflict(const NativeCause& cause);
// A constraint refused a write (SQLite CONSTRAINT; SQLSTATE class 23).
bool IsConstraintViolation(const NativeCause& cause);
// A time-out ran out (SQLSTATE 57014 statement cancelled at the server's statement time-out,
// HYT00 / HYT01 the driver's own time-outs).
bool IsTimeout(const NativeCause& cause);
// The database's storage is full (SQLite FULL; SQLSTATE 53100 disk full).
bool IsStorageFull(const NativeCause& cause);

}  // namespace pindrel::platform::db
