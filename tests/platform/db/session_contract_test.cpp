// What every backend's Session guarantees, run on each backend: SQLite files and PostgreSQL
// through ODBC. What only one backend does is in sqlite_session_test.cpp and
// odbc_session_test.cpp.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "helpers/error_of.h"
#include "helpers/pg_server.h"
#include "platform/db/errors.h"
#include "platform/db/odbc/odbc.h"
#include "platform/db/session.h"
#include "platform/db/session_pool.h"
#include "platform/db/sqlite/sqlite_session.h"

namespace pindrel::platform::db {
namespace {

// The parameter of the suite. SetUp, Open and IdentityKey branch on it, so a new backend needs a
// case in each of them and in the list at the end.
enum class Kind { kSqlite, kPostgres };

// Runs each test once per backend with the same body. SetUp prepares either a SQLite file of the
// test's own or the shared PostgreSQL server, and Open then makes further sessions on that same
// database. Tests use these to see from outside what session_ has committed. TearDown drops the
// table and removes the file.
class SessionContractTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    table_ = "c_" + std::string(info->name());
    // The slash in a parameterized name becomes an underscore, so
    // TransactionsCommitAndRollBack/Sqlite gives c_transactionscommitandrollback_sqlite.
    for (char& c : table_) c = static_cast<char>(std::isalnum(c) ? std::tolower(c) : '_');
    if (GetParam() == Kind::kSqlite) {
      // Process id and test name together keep test processes that run at the same time out of
      // each other's files.
      file_ = std::filesystem::temp_directory_path() /
              ("pindrel-contract-" + std::to_string(getpid()) + "-" + table_ + ".db");
      // A process id can come round again, so a file from an earlier run that was cut short may
      // still be there.
      RemoveFile();
      // Names the same database as Open, so sessions from Open can be handed to a pool under this
      // key.
      key_ = {{Backend::kSqlite, file_.string()}, "", ""};
    } else {
      PINDREL_PG_SERVER_OR_SKIP(server_);
      key_ = {{Backend::kOdbc, server_->connection}, server_->user, server_->password};
    }
    session_ = Open();
    // The PostgreSQL database outlives a single test, so a run that stopped halfway may have left
    // its table behind.
    Run("DROP TABLE IF EXISTS " + table_);
  }

  void TearDown() override {
    // TearDown also runs when SetUp skipped or failed, and then there is no session.
    if (session_) Run("DROP TABLE IF EXISTS " + table_);
    // The session is closed before the file is removed, so SQLite no longer has it open.
    session_.reset();
    if (GetParam() == Kind::kSqlite) RemoveFile();
  }

  void RemoveFile() {
    // In write-ahead mode SQLite keeps two more files next to the database. Removing a file that
    // does not exist is not an error.
    for (const char* suffix : {"", "-wal", "-shm"}) {
      std::filesystem::remove(file_.string() + suffix);
    }
  }

  // A new session on the test's database.
  std::unique_ptr<Session> Open() const {
    if (GetParam() == Kind::kSqlite) return sqlite::OpenSession(file_.string(), true);
    return odbc::OpenSession(server_->connection, server_->user, server_->password);
  }

  // Gives the first result only; a test that expects several calls Execute itself.
  ResultSet Run(const std::string& sql, const std::vector<Variant>& params = {}) {
    return session_->Execute(sql, params).at(0);
  }

  // Takes the session to ask, because the answer depends on who asks while a transaction is open.
  int64_t Count(Session& session) {
    return *session.Execute("SELECT count(*) FROM " + table_, {})
                .at(0)
                .rows.at(0)
                .at(0)
                .ExactInteger();
  }

  // The column definition of an identity key, which each dialect writes its own way.
  std::string IdentityKey() const {
    // In SQLite a column declared exactly INTEGER PRIMARY KEY stands for the row id and fills
    // itself. PostgreSQL needs the identity clause for that.
    return GetParam() == Kind::kSqlite ? "id INTEGER PRIMARY KEY"
                                       : "id integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY";
  }

  std::filesystem::path file_;
  std::optional<testing::PgServer> server_;
  PoolKey key_;
  std::unique_ptr<Session> session_;
  std::string table_;
};

TEST_P(SessionContractTest, NumbersNullsAndBytesKeepTheirKinds) {
  Run("CREATE TABLE " + table_ +
      " (s SMALLINT, i INTEGER, b BIGINT, d DOUBLE PRECISION, n NUMERIC(12,2), t VARCHAR(20))");
  const std::string insert = "INSERT INTO " + table_ + " VALUES (?, ?, ?, ?, ?, ?)";
  // 2^53 + 1: no double holds it, so it must bind and come back as an integer.
  Run(insert, platform::Values(int16_t{-32768}, int32_t{2147483647}, int64_t{9007199254740993},
                               0.1 + 0.2, "1.50", "汉字"));
  // Mixes Variant() with Variant::Null(): both have to be stored as NULL.
  Run(insert, platform::Values(Variant::Null(), Variant(), Variant::Null(), Variant::Null(),
                               Variant::Null(), Variant::Null()));
  const ResultSet r = Run("SELECT s, i, b, d, n, t FROM " + table_ + " ORDER BY s");
  ASSERT_EQ(r.rows.size(), 2u);
  // ORDER BY does not settle which row comes first: SQLite sorts NULL before other values,
  // PostgreSQL after them.
  const auto& filled = r.rows[0][0].IsNull() ? r.rows[1] : r.rows[0];
  const auto& empty = r.rows[0][0].IsNull() ? r.rows[0] : r.rows[1];
  // The text "1.50" comes back from the NUMERIC column as the number 1.5. 0.1 + 0.2 is
  // 0.30000000000000004, so a value cut to 15 digits on the way would return as 0.3 and fail.
  EXPECT_EQ(filled, platform::Values(int16_t{-32768}, int32_t{2147483647},
                                     int64_t{9007199254740993}, 0.1 + 0.2, 1.5, "汉字"));
  for (const Variant& v : empty) EXPECT_TRUE(v.IsNull());
  const DataType types[] = {DataType::kSmallInt, DataType::kInteger, DataType::kBigInt,
                            DataType::kDouble,   DataType::kNumeric, DataType::kVarWChar};
  ASSERT_EQ(r.columns.size(), std::size(types));
  for (size_t i = 0; i < r.columns.size(); ++i) EXPECT_EQ(r.columns[i].type, types[i]) << i;
  // The second probe is one less than the stored value. As doubles the two are equal, so a
  // comparison made in floating point would count 1 for both instead of 1 and 0.
  for (int64_t probe : {int64_t{9007199254740993}, int64_t{9007199254740992}}) {
    const ResultSet n =
        Run("SELECT count(*) FROM " + table_ + " WHERE b = ?", platform::Values(probe));
    EXPECT_EQ(n.rows.at(0).at(0).ExactInteger(), probe == 9007199254740993 ? 1 : 0) << probe;
  }
}

TEST_P(SessionContractTest, TextsReturnEveryResultAndRowsAffected) {
  Run("CREATE TABLE " + table_ + " (k INTEGER PRIMARY KEY, v VARCHAR(10))");
  EXPECT_EQ(Run("INSERT INTO " + table_ + " VALUES (1, 'a'), (2, 'b'), (3, 'c')").rows_affected, 3);
  EXPECT_EQ(
      Run("UPDATE " + table_ + " SET v = ? WHERE k >= ?", platform::Values("z", 2)).rows_affected,
      2);
  EXPECT_EQ(
      Run("UPDATE " + table_ + " SET v = 'y' WHERE k = ?", platform::Values(99)).rows_affected,
      0);  // a result of no rows, not an error
  // A SELECT reports -1, which sets it apart from an update that touched 0 rows.
  EXPECT_EQ(Run("SELECT * FROM " + table_).rows_affected, -1);

  // Three statements in one text, with the only marker in the second: the value must reach that
  // statement, and the results must come in the order of the text. The last SELECT already sees
  // the update before it.
  const std::vector<ResultSet> results =
      session_->Execute("SELECT count(*) AS n FROM " + table_ + "; UPDATE " + table_ +
                            " SET v = ?; SELECT v FROM " + table_ + " WHERE k = 1",
                        platform::Values("q"));
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].rows.at(0).at(0).ExactInteger(), 3);
  EXPECT_EQ(results[1].rows_affected, 3);
  EXPECT_TRUE(results[1].columns.empty());
  EXPECT_EQ(results[2].rows.at(0).at(0), Variant("q"));
}

TEST_P(SessionContractTest, FailuresCarryTheNumberAndTheNativeCause) {
  Run("CREATE TABLE " + table_ + " (k INTEGER PRIMARY KEY, v VARCHAR(10) NOT NULL)");
  Run("INSERT INTO " + table_ + " VALUES (1, 'a')");
  struct Case {
    std::string sql;
    int32_t number;
    bool constraint;
  } cases[] = {
      {"INSERT INTO " + table_ + " VALUES (1, 'b')", dberr::kConstraint, true},
      {"INSERT INTO " + table_ + " VALUES (2, NULL)", dberr::kConstraint, true},
      {"SELEC 1", dberr::kStatement, false},
      {"SELECT * FROM no_such_table_at_all", dberr::kStatement, false},
  };
  // The error numbers are the same on both backends; only the origin of the cause tells them
  // apart.
  const NativeCause::Origin origin =
      GetParam() == Kind::kSqlite ? NativeCause::Origin::kSqlite : NativeCause::Origin::kOdbc;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const Error e = testing::ErrorOf([&] { session_->Execute(c.sql, {}); });
    EXPECT_EQ(e.Number(), c.number) << e.Description();
    EXPECT_EQ(e.Cause().origin, origin);
    EXPECT_EQ(IsConstraintViolation(e.Cause()), c.constraint) << Describe(e.Cause());
    // An error in a statement must not pass for a lost connection.
    EXPECT_FALSE(IsLinkLost(e.Cause()));
  }
  // The session stays usable, and a statement that failed runs again when it can.
  EXPECT_EQ(Run("SELECT v FROM " + table_ + " WHERE k = ?", platform::Values(1)).rows.at(0).at(0),
            Variant("a"));
}

TEST_P(SessionContractTest, TransactionsCommitAndRollBack) {
  Run("CREATE TABLE " + table_ + " (k INTEGER PRIMARY KEY)");
  // A second connection, since a session always sees its own uncommitted rows.
  const auto other = Open();
  EXPECT_FALSE(session_->InTransaction());
  session_->Begin();
  EXPECT_TRUE(session_->InTransaction());
  Run("INSERT INTO " + table_ + " VALUES (1)");
  EXPECT_EQ(Count(*other), 0);  // not visible before the commit
  session_->Commit();
  EXPECT_FALSE(session_->InTransaction());
  EXPECT_EQ(Count(*other), 1);

  session_->Begin();
  Run("INSERT INTO " + table_ + " VALUES (2)");
  session_->Rollback();
  EXPECT_FALSE(session_->InTransaction());
  // Row 1 is left; row 2 went with the rollback.
  EXPECT_EQ(Count(*session_), 1);

  // Back in autocommit: a write is visible to others at once.
  Run("INSERT INTO " + table_ + " VALUES (3)");
  EXPECT_EQ(Count(*other), 2);

  // Ending a transaction that is not open, or beginning a second, is refused.
  EXPECT_THROW(session_->Commit(), Error);
  EXPECT_THROW(session_->Rollback(), Error);
  session_->Begin();
  // The refused Begin must not end the first transaction, which the Rollback below still needs.
  EXPECT_THROW(session_->Begin(), Error);
  session_->Rollback();
}

// Whatever way a transaction was begun (the session's Begin, or SQL text however it is
// written), the next user of a pooled session gets it clean: nothing of the transaction
// kept, in autocommit.
TEST_P(SessionContractTest, APooledSessionIsCleanForTheNextUser) {
  Run("CREATE TABLE " + table_ + " (k INTEGER PRIMARY KEY)");
  const auto other = Open();
  struct Case {
    const char* name;
    const char* begin;  // nullptr: the session's Begin
    bool fail_inside;   // a statement fails inside the transaction
  } cases[] = {
      {"Begin", nullptr, false},
      {"Begin, then a failed statement", nullptr, true},
      {"BEGIN", "BEGIN", false},
      {"a comment first", "/* the night batch */ BEGIN", false},
      {"a line comment first", "-- the night batch\nBEGIN", false},
      {"text, then a failed statement", "BEGIN", true},
  };
  SessionPool pool(1);
  int32_t next = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Session> user = Open();
    if (c.begin == nullptr) {
      user->Begin();
    } else {
      // The session's Begin is not called here, so it has to find out in some other way that a
      // transaction is open.
      user->Execute(c.begin, {});
    }
    // The first users insert rows 1 to 6. The next users insert 1000 + next, from 1002 on, so the
    // two never collide on the key.
    const int32_t row = next++;
    user->Execute("INSERT INTO " + table_ + " VALUES (?)", platform::Values(row));
    if (c.fail_inside) {
      // A duplicate key: SQLite keeps the transaction going, PostgreSQL aborts it.
      EXPECT_THROW(user->Execute("INSERT INTO " + table_ + " VALUES (?)", platform::Values(row)),
                   Error);
    }
    pool.Give(key_, std::move(user));
    // Checked before Take, so that a session the pool dropped is reported as such.
    ASSERT_EQ(pool.IdleCount(key_), 1u) << "the session was not kept";

    std::unique_ptr<Session> next_user = pool.Take(key_);
    ASSERT_NE(next_user, nullptr);
    EXPECT_FALSE(next_user->InTransaction());
    EXPECT_EQ(Count(*other), 0) << "the first user's row is still there or was committed";
    next_user->Execute("INSERT INTO " + table_ + " VALUES (?)", platform::Values(1000 + next));
    // If the old transaction were still open, other would count 0 here. If the first user's row
    // had been committed along with this one, it would count 2.
    EXPECT_EQ(Count(*other), 1) << "the next user is not in autocommit";
    // Each case starts by expecting an empty table.
    other->Execute("DELETE FROM " + table_, {});
  }
}

TEST_P(SessionContractTest, PrimaryKeyAndLastInsertId) {
  // The key lists b before a, the reverse of the column order, so a result in table order would
  // fail.
  Run("CREATE TABLE " + table_ + " (a INTEGER, b VARCHAR(8), c INTEGER, PRIMARY KEY (b, a))");
  const std::vector<std::string> key = {"b", "a"};
  EXPECT_EQ(session_->PrimaryKey(table_), key);
  std::string upper = table_;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  // The lookup ignores case.
  EXPECT_EQ(session_->PrimaryKey(upper), key);
  EXPECT_TRUE(session_->PrimaryKey("no_such_table_at_all").empty());

  // A new table makes the ids start at 1, so the second insert must get 2. Two inserts are needed
  // to tell the last id from the first.
  Run("DROP TABLE " + table_);
  Run("CREATE TABLE " + table_ + " (" + IdentityKey() + ", v VARCHAR(8))");
  Run("INSERT INTO " + table_ + " (v) VALUES (?)", platform::Values("a"));
  Run("INSERT INTO " + table_ + " (v) VALUES (?)", platform::Values("b"));
  const int64_t id = session_->LastInsertId();
  EXPECT_EQ(id, 2);
  EXPECT_EQ(Run("SELECT v FROM " + table_ + " WHERE id = ?", platform::Values(id)).rows.at(0).at(0),
            Variant("b"));
}

INSTANTIATE_TEST_SUITE_P(Backends, SessionContractTest,
                         ::testing::Values(Kind::kSqlite, Kind::kPostgres), [](const auto& info) {
                           // These names also become part of the table and file names that SetUp
                           // builds.
                           return info.param == Kind::kSqlite ? "Sqlite" : "Postgres";
                         });

}  // namespace
}  // namespace pindrel::platform::db
