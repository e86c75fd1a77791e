/*
 * Raises database errors and sorts native causes into the kinds that callers react to. Each test
 * looks at the cause's origin before its code or state, so a SQLite number is never read as an
 * SQLSTATE. A cause that fits no test makes them all return false.
 */
#include "platform/db/errors.h"

#include <sqlite3.h>

#include <initializer_list>
#include <string_view>

namespace pindrel::platform::db {

namespace {

using Origin = NativeCause::Origin;

// SQLite's extended codes keep the primary code in the low byte: 517 (SQLITE_BUSY_SNAPSHOT) & 0xff
// gives 5, SQLITE_BUSY.
int PrimarySqliteCode(const NativeCause& cause) { return cause.code & 0xff; }

bool OdbcStateIs(const NativeCause& cause, std::initializer_list<std::string_view> states) {
  if (cause.origin != Origin::kOdbc) return false;
  for (std::string_view s : states) {
    if (cause.sqlstate == s) return true;
  }
  return false;
}

// The class is the first two characters of the SQLSTATE, so "23" covers 23505 and 23503 alike.
bool OdbcClassIs(const NativeCause& cause, std::string_view state_class) {
  return cause.origin == Origin::kOdbc && cause.sqlstate.starts_with(state_class);
}

}  // namespace

void RaiseDb(int32_t number, std::string description, NativeCause cause) {
  Raise(number, "pindrel.db", std::move(description), std::move(cause));
}

bool IsLinkLost(const NativeCause& cause) {
  return OdbcClassIs(cause, "08") || OdbcStateIs(cause, {"57P01", "57P02"});
}

bool IsStalePlan(const NativeCause& cause) { return OdbcStateIs(cause, {"0A000"}); }

bool IsLockConflict(const NativeCause& cause) {
  if (cause.origin == Origin::kSqlite) {
    const int primary = PrimarySqliteCode(cause);
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
  }
  return OdbcStateIs(cause, {"40001", "40P01", "55P03"});
}

bool IsStorageFull(const NativeCause& cause) {
  if (cause.origin == Origin::kSqlite) return PrimarySqliteCode(cause) == SQLITE_FULL;
  return OdbcStateIs(cause, {"53100"});
}

bool IsTimeout(const NativeCause& cause) { return OdbcStateIs(cause, {"57014", "HYT00", "HYT01"}); }

bool IsConstraintViolation(const NativeCause& cause) {
  if (cause.origin == Origin::kSqlite) return PrimarySqliteCode(cause) == SQLITE_CONSTRAINT;
  return OdbcClassIs(cause, "23");
}

}  // namespace pindrel::platform::db
