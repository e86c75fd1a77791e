// What the layers above decide from a backend failure's native cause.
#include "platform/db/errors.h"

#include <gtest/gtest.h>

namespace pindrel::platform::db {
namespace {

// SQLite's extended codes carry the primary code in the low byte: 517 is 2 * 256 + 5, so it counts
// as busy, and 2067 is 8 * 256 + 19, a constraint violation. ODBC causes are judged by SQLSTATE,
// with several states leading to the same decision.
TEST(NativeCauseTest, DecisionsReadTheCodesNotTheText) {
  struct Case {
    NativeCause cause;
    // No row sets more than one flag, and all four are checked for each, so a code that falls into
    // a second class by mistake is caught.
    bool link_lost, stale_plan, lock_conflict, constraint;
  } cases[] = {
      {NativeCause::Sqlite(5), false, false, true, false},     // SQLITE_BUSY
      {NativeCause::Sqlite(517), false, false, true, false},   // SQLITE_BUSY_SNAPSHOT
      {NativeCause::Sqlite(262), false, false, true, false},   // SQLITE_LOCKED_SHAREDCACHE
      {NativeCause::Sqlite(2067), false, false, false, true},  // SQLITE_CONSTRAINT_UNIQUE
      {NativeCause::Sqlite(1), false, false, false, false},    // SQLITE_ERROR
      {NativeCause::Odbc("08S01", 0), true, false, false, false},
      {NativeCause::Odbc("08001", 101), true, false, false, false},
      {NativeCause::Odbc("57P01", 0), true, false, false, false},
      {NativeCause::Odbc("57014", 0), false, false, false, false},  // statement cancelled
      {NativeCause::Odbc("0A000", 7), false, true, false, false},
      {NativeCause::Odbc("40P01", 0), false, false, true, false},
      {NativeCause::Odbc("40001", 1205), false, false, true, false},
      {NativeCause::Odbc("55P03", 0), false, false, true, false},
      {NativeCause::Odbc("23505", 0), false, false, false, true},
      {NativeCause::Odbc("HY000", 0), false, false, false, false},
      // An errno that happens to equal a SQLite code is not one.
      {NativeCause::Errno(5), false, false, false, false},
      {NativeCause{}, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe(c.cause));
    EXPECT_EQ(IsLinkLost(c.cause), c.link_lost);
    EXPECT_EQ(IsStalePlan(c.cause), c.stale_plan);
    EXPECT_EQ(IsLockConflict(c.cause), c.lock_conflict);
    EXPECT_EQ(IsConstraintViolation(c.cause), c.constraint);
  }
}

TEST(NativeCauseTest, CapturedErrorsKeepTheirCause) {
  ErrorInfo info;
  try {
    RaiseDb(dberr::kStatement, "Running failed", NativeCause::Odbc("42601", 7));
  } catch (...) {
    // Called inside the handler, while the exception is still the current one. The copy in `info`
    // is then used after the handler has ended.
    info = CurrentError();
  }
  EXPECT_EQ(info.number, dberr::kStatement);
  // The cause compares by value, so both the SQLSTATE and the native number must have survived the
  // capture.
  EXPECT_EQ(info.cause, NativeCause::Odbc("42601", 7));
  EXPECT_EQ(Describe(info.cause), "SQLSTATE 42601, native error 7");
}

}  // namespace
}  // namespace pindrel::platform::db
