// The SQLite session: types and values as the object model sees them, errors, caching.
#include "platform/db/sqlite/sqlite_session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/db/errors.h"

namespace pindrel::platform::db {
namespace {

// Each test works on a database file of its own, opened fresh in SetUp and deleted in TearDown.
// The name joins the process id and the test's name, so tests run in parallel processes don't meet
// in one file.
class SqliteSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = std::filesystem::temp_directory_path() /
            ("pindrel-sqlite-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".db");
    // A process id can come round again. A file left by a killed run would make the tests' CREATE
    // TABLE statements fail.
    std::filesystem::remove(file_);
    session_ = sqlite::OpenSession(file_.string(), true);
  }
  void TearDown() override {
    // The session goes first, so that the files are deleted only after it has let go of them. The
    // "-wal" and "-shm" files exist only in SQLite's write-ahead mode; removing a path that does
    // not exist is no error.
    session_.reset();
    for (const char* suffix : {"", "-wal", "-shm"})
      std::filesystem::remove(file_.string() + suffix);
  }

  // Returns 0 when nothing was thrown, so a test can also expect success with it. An exception
  // other than Error passes through and fails the test.
  int32_t ErrorNumber(const std::string& sql, const std::vector<Variant>& params = {}) {
    try {
      session_->Execute(sql, params);
    } catch (const Error& e) {
      return e.Number();
    }
    return 0;
  }

  // A statement that succeeds gives a default NativeCause, which a caller must tell apart from a
  // real one.
  NativeCause ErrorCause(const std::string& sql) {
    try {
      session_->Execute(sql, {});
    } catch (const Error& e) {
      return e.Cause();
    }
    return {};
  }

  std::filesystem::path file_;
  std::unique_ptr<Session> session_;
};

TEST_F(SqliteSessionTest, ColumnsCarryTypesBaseNamesAndValues) {
  session_->Execute(
      "CREATE TABLE T (ID INTEGER PRIMARY KEY, S SMALLINT, N VARCHAR(20) NOT NULL, "
      "B BLOB, R REAL, D NUMERIC(12,2))",
      {});
  session_->Execute(
      "INSERT INTO T (S, N, B, R, D) VALUES (?, ?, ?, ?, ?)",
      {Variant(int16_t{3}), Variant("名字"), Variant(Bytes{}), Variant(1.5), Variant("1.25")});
  // COUNT(*) without GROUP BY yields one row, and SQLite fills the plain columns from the only row
  // of T. It also adds a column that belongs to no table, which is why the base name is expected
  // for the first six columns only.
  ResultSet r = session_->Execute("SELECT ID, S, N, B, R, D, COUNT(*) AS C FROM T", {}).front();
  struct Expected {
    const char* name;
    DataType type;
    Variant value;
  } expected[] = {{"ID", DataType::kInteger, Variant(int32_t{1})},
                  {"S", DataType::kSmallInt, Variant(int16_t{3})},
                  {"N", DataType::kVarWChar, Variant("名字")},
                  {"B", DataType::kLongVarBinary, Variant(Bytes{})},  // 0 bytes, not Null
                  {"R", DataType::kDouble, Variant(1.5)},
                  {"D", DataType::kNumeric, Variant(1.25)},
                  {"C", DataType::kInteger, Variant(int32_t{1})}};
  ASSERT_EQ(r.columns.size(), std::size(expected));
  ASSERT_EQ(r.rows.size(), 1u);
  for (size_t i = 0; i < r.columns.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(r.columns[i].name, expected[i].name);
    EXPECT_EQ(r.columns[i].type, expected[i].type);
    EXPECT_EQ(r.rows[0][i], expected[i].value);
    EXPECT_EQ(r.columns[i].base_table, i < 6 ? "T" : "");
  }
  EXPECT_EQ(r.columns[2].defined_size, 20);
  EXPECT_FALSE(r.columns[2].nullable);
  EXPECT_EQ(session_->PrimaryKey("T"), std::vector<std::string>{"ID"});
  // The INSERT left ID out. As an INTEGER PRIMARY KEY it is the row id, which SQLite starts at 1
  // in an empty table.
  EXPECT_EQ(session_->LastInsertId(), 1);
}

TEST_F(SqliteSessionTest, ErrorsCarryNumbersAndSqliteText) {
  session_->Execute("CREATE TABLE U (K TEXT PRIMARY KEY)", {});
  session_->Execute("INSERT INTO U VALUES ('a')", {});
  EXPECT_EQ(ErrorNumber("SELECT ? , ?", {Variant(1.0)}), dberr::kStatement);  // too few values
  EXPECT_EQ(ErrorNumber("SELECT 1", {Variant(1.0)}), dberr::kStatement);      // too many
  try {
    session_->Execute("SELECT * FROM MISSING", {});
    FAIL();
  } catch (const Error& e) {
    EXPECT_NE(e.Description().find("no such table: MISSING"), std::string::npos) << e.Description();
  }
  try {
    // SQLite creates a missing file but not a missing folder, so this open fails on the path
    // itself.
    sqlite::OpenSession((file_.parent_path() / "no" / "such.db").string());
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), dberr::kOpenFailed);
    EXPECT_NE(e.Description().find("such.db"), std::string::npos);
    EXPECT_EQ(e.Cause(), NativeCause::Sqlite(14));  // SQLITE_CANTOPEN
  }
}

TEST_F(SqliteSessionTest, FailuresKeepTheExtendedResultCode) {
  session_->Execute("CREATE TABLE U (K TEXT PRIMARY KEY, V TEXT NOT NULL)", {});
  session_->Execute("INSERT INTO U VALUES ('a', 'x')", {});
  struct Case {
    const char* sql;
    // The extended code holds the primary code in its low byte: 1555 = 6 * 256 + 19 and 1299 = 5 *
    // 256 + 19, both the constraint code 19. A session that kept only the primary code would
    // report 19 for both.
    int32_t code;
  } cases[] = {
      {"INSERT INTO U VALUES ('a', 'y')", 1555},   // SQLITE_CONSTRAINT_PRIMARYKEY
      {"INSERT INTO U VALUES ('b', NULL)", 1299},  // SQLITE_CONSTRAINT_NOTNULL
      {"SELEC 1", 1},                              // SQLITE_ERROR
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const NativeCause cause = ErrorCause(c.sql);
    EXPECT_EQ(cause, NativeCause::Sqlite(c.code)) << Describe(cause);
    // Only the syntax error, code 1, is no constraint violation.
    EXPECT_EQ(IsConstraintViolation(cause), c.code != 1);
  }
}

TEST_F(SqliteSessionTest, WrongNumberOfValuesIsRefusedBeforeAnythingRuns) {
  session_->Execute("CREATE TABLE W (X INTEGER)", {});
  const std::string two_inserts = "INSERT INTO W VALUES (?); INSERT INTO W VALUES (?)";
  // Each case has too many or too few values for the whole text. With one value for two_inserts,
  // the first INSERT could run by itself, so a check made statement by statement would leave a row
  // in W.
  struct Case {
    std::string sql;
    std::vector<Variant> params;
  } cases[] = {
      {"INSERT INTO W VALUES (?)", {Variant(1.0), Variant(2.0)}},
      {two_inserts, {Variant(1.0), Variant(2.0), Variant(3.0)}},
      {two_inserts, {Variant(1.0)}},
      // The second statement can only be prepared once the first has created its table.
      {"CREATE TABLE W2 (Y INTEGER); INSERT INTO W2 VALUES (?)", {Variant(1.0), Variant(2.0)}},
      {"CREATE TABLE W2 (Y INTEGER); INSERT INTO W2 VALUES (?); INSERT INTO W VALUES (?)",
       {Variant(1.0)}},
  };
  auto count = [&](const std::string& sql) {
    return session_->Execute(sql, {}).front().rows.at(0).at(0).ToText();
  };
  // The second round runs inside one open transaction: a refused call must neither end it nor,
  // outside one, leave one open.
  for (bool in_transaction : {false, true}) {
    if (in_transaction) session_->Begin();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.sql + (in_transaction ? " (in a transaction)" : ""));
      EXPECT_EQ(ErrorNumber(c.sql, c.params), dberr::kStatement);
      EXPECT_EQ(count("SELECT COUNT(*) FROM W"), "0");
      EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name = 'W2'"), "0");
      EXPECT_EQ(session_->InTransaction(), in_transaction);
    }
  }
  // Ends the transaction the second round began, so the last call runs outside one.
  session_->Rollback();
  // The right number of values still runs the text that needs its first statement to run first.
  EXPECT_EQ(ErrorNumber(cases[4].sql, {Variant(1.0), Variant(2.0)}), 0);
  // The first value goes to W2 and the second to W, one row each.
  EXPECT_EQ(count("SELECT COUNT(*) FROM W2"), "1");
}

}  // namespace
}  // namespace pindrel::platform::db
