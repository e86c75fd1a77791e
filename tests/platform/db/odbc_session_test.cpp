// The ODBC session against the throwaway PostgreSQL server that scripts/test.sh starts
// (scripts/pg.sh): PINDREL_TEST_PG_CONNECTION, _USER and _PASSWORD say how to reach it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "helpers/error_of.h"
#include "helpers/pg_server.h"
#include "helpers/scoped_env.h"
#include "platform/convert.h"
#include "platform/db/odbc/column_value.h"
#include "platform/db/odbc/connection_string.h"
#include "platform/db/odbc/diagnostics.h"
#include "platform/db/odbc/odbc.h"
#include "platform/db/odbc/odbc_connection.h"
#include "platform/error.h"

namespace pindrel::platform::db::odbc {
namespace {

using testing::PgServer;
using testing::ScopedEnv;

// Fixture for tests that talk to the real server. SetUp finds the server, opens one session and
// derives a table name from the test's name; CreateTable, Run and Count then work on that session
// and table. Tests that need a second connection, or one with other driver options, get it from
// Open. Nothing is dropped afterwards, so a table stays in the database until the next CreateTable
// of the same name.
class OdbcSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This has to come before Open, which dereferences server_.
    PINDREL_PG_SERVER_OR_SKIP(server_);
    session_ = Open();
    // Tests run in parallel on one database: each has tables of its own.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The name of a parameterized test holds a slash, which an unquoted SQL name can't:
    // ValuesMeetColumnsOfOtherTypes/On becomes t_valuesmeetcolumnsofothertypes_on. Lower case
    // matters too, because PostgreSQL folds unquoted names and one test compares table_ with the
    // name the server reports.
    table_ = "t_" + std::string(info->name());
    for (char& c : table_) c = static_cast<char>(c == '/' ? '_' : std::tolower(c));
  }

  // extra goes straight after the server's connection text with no separator added, so an option
  // passed here brings its own closing semicolon.
  std::unique_ptr<Session> Open(const std::string& extra = "") const {
    return OpenSession(server_->connection + extra, server_->user, server_->password);
  }

  // Creates the test's table afresh with the given column definitions.
  void CreateTable(const std::string& columns, const std::string& name_suffix = "") {
    // A table left by an earlier run would make the CREATE fail.
    Run("DROP TABLE IF EXISTS " + table_ + name_suffix);
    Run("CREATE TABLE " + table_ + name_suffix + " (" + columns + ")");
  }

  // Returns the first result only and drops the others. at(0) throws if there is none, so even a
  // CREATE or DROP has to yield a result.
  ResultSet Run(const std::string& sql, const std::vector<Variant>& params = {}) {
    return session_->Execute(sql, params).at(0);
  }

  // The session is a parameter so that a count can be taken through any connection. where is
  // pasted right after the table name and must start with a space.
  int64_t Count(Session& session, const std::string& where = "") {
    const ResultSet r = session.Execute("SELECT count(*) FROM " + table_ + where, {}).at(0);
    return *r.rows.at(0).at(0).ExactInteger();
  }

  std::optional<PgServer> server_;
  std::unique_ptr<Session> session_;
  std::string table_;
};

TEST_F(OdbcSessionTest, ConnectsToPostgresInAutocommit) {
  EXPECT_EQ(session_->GetDialect(), Dialect::kPostgres);
  EXPECT_FALSE(session_->InTransaction());
  // Reset has nothing to roll back here and still reports the session as usable; on a lost link it
  // returns false.
  EXPECT_TRUE(session_->Reset());
  EXPECT_EQ(Run("SELECT 1 + 1").rows.at(0).at(0), Variant(int32_t{2}));
}

TEST_F(OdbcSessionTest, TheServersStatementTimeoutFollowsTheCommandTimeoutThroughRollbacks) {
  // Asks the server for the setting instead of trusting what the session remembers. PostgreSQL
  // prints it with a unit, so 7 seconds reads "7s".
  const auto shown = [&] { return Run("SHOW statement_timeout").rows.at(0).at(0).ToTextOrEmpty(); };
  session_->CommandTimeout(7);
  EXPECT_EQ(shown(), "7s");
  // Changed inside the session's own transaction, which rolls the SET back.
  session_->Begin();
  session_->CommandTimeout(8);
  // By the time this statement has run, the new timeout has reached the server, whether it was
  // sent at once or along with the next statement. The rollback then puts the server back to 7s,
  // and only a session that sends its value again can show 8s.
  Run("SELECT 1");
  session_->Rollback();
  EXPECT_EQ(shown(), "8s");
  // Changed inside a transaction SQL text began, which Reset rolls back.
  Run("BEGIN");
  // This transaction did not go through the session's Begin, so the timeout must survive a
  // rollback of a transaction that the session did not start itself.
  session_->CommandTimeout(9);
  Run("SELECT 1");
  EXPECT_TRUE(session_->Reset());
  EXPECT_EQ(shown(), "9s");
  // Kept through a transaction that changed nothing.
  session_->Begin();
  Run("SELECT 1");
  session_->Commit();
  EXPECT_EQ(shown(), "9s");
}

TEST_F(OdbcSessionTest, RefusedLoginNeverShowsThePassword) {
  // The test password itself ends in ";}": every successful Open proves the bracing.
  const std::string wrong = "s3cret;pa}ss";
  // The wrong password holds both a semicolon and a closing brace. Inside a connection string it
  // has to read {s3cret;pa}}ss}; without the braces it would end at the semicolon.
  const Error e = testing::ErrorOf([&] { OpenSession(server_->connection, server_->user, wrong); });
  EXPECT_EQ(e.Number(), dberr::kOpenFailed);
  // The SQLSTATE appears twice: in brackets at the start of the description, and bare in the
  // cause.
  EXPECT_TRUE(e.Description().starts_with("[08001] ")) << e.Description();
  EXPECT_EQ(e.Cause().origin, NativeCause::Origin::kOdbc);
  EXPECT_EQ(e.Cause().sqlstate, "08001");
  // The server's own reason has to stay readable, so hiding the password by dropping the whole
  // driver message would fail here.
  EXPECT_NE(e.Description().find("password authentication failed"), std::string::npos)
      << e.Description();
  // Searches for the part before the semicolon, so a password cut off at that point is found as
  // well.
  EXPECT_EQ(e.Description().find("s3cret"), std::string::npos) << e.Description();

  // Here the password is also part of the connection text itself, and the failure comes from a
  // driver that can't be loaded, before any server is asked.
  const Error unknown_driver = testing::ErrorOf(
      [&] { OpenSession("DRIVER={No Such Driver};PWD=" + wrong + ";", server_->user, wrong); });
  EXPECT_EQ(unknown_driver.Number(), dberr::kOpenFailed);
  EXPECT_EQ(unknown_driver.Description().find("s3cret"), std::string::npos);
}

TEST_F(OdbcSessionTest, ChineseTextRoundTrips) {
  CreateTable("zh varchar(40), note text");
  // Two- to four-byte UTF-8 (a CJK extension B character needs a surrogate pair in UTF-16).
  const std::string texts[] = {"中国工商银行", "票据号码：０１２３，“已挂失”", "𠀀𠀁 and ascii",
                               ""};
  // The three lengths of a text differ, which is what the last check relies on: "𠀀𠀁 and ascii" has
  // 12 characters, but 14 UTF-16 units and 18 bytes of UTF-8.
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    Run("DELETE FROM " + table_);
    Run("INSERT INTO " + table_ + " (zh, note) VALUES (?, ?)",
        platform::Values(text, text + "备注"));
    const ResultSet r =
        Run("SELECT zh, note, length(zh) FROM " + table_ + " WHERE zh = ?", platform::Values(text));
    // For the empty text this also proves that it was bound as text and not as NULL, since zh =
    // NULL matches no row.
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.rows[0][0], Variant(text));
    EXPECT_EQ(r.rows[0][1], Variant(text + "备注"));
    // The server counts characters, so it stored characters, not mangled bytes.
    EXPECT_EQ(*r.rows[0][2].ExactInteger(), static_cast<int64_t>(CharCount(text)));
  }
  // Joins a literal from the SQL text with a bound value, so both ways of sending text must use
  // the same encoding.
  EXPECT_EQ(Run("SELECT '汉字' || ?", platform::Values(std::string("测试"))).rows.at(0).at(0),
            Variant("汉字测试"));
}

TEST_F(OdbcSessionTest, BinaryValuesRoundTripWhole) {
  CreateTable("id integer, data bytea");
  // Size 0 must come back as empty bytes and not as NULL; the NULL row after the loop checks the
  // opposite case. The size doubles as the row's id.
  for (size_t size : {size_t{0}, size_t{3}, size_t{300000}}) {
    SCOPED_TRACE(size);
    Bytes data(size);
    // The i / 256 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, but byte 256
    // is (1792 + 1) & 0xFF = 1. A block that is lost or swapped therefore changes the data, even
    // when its length is a multiple of 256.
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>((i * 7 + i / 256) & 0xFF);
    Run("INSERT INTO " + table_ + " VALUES (?, ?)",
        platform::Values(static_cast<int32_t>(size), data));
    const ResultSet r = Run("SELECT data, length(data) FROM " + table_ + " WHERE id = ?",
                            platform::Values(static_cast<int32_t>(size)));
    ASSERT_EQ(r.rows.size(), 1u);
    ASSERT_TRUE(r.rows[0][0].IsBytes());
    EXPECT_EQ(r.rows[0][0].GetBytes().size(), size);
    EXPECT_TRUE(r.rows[0][0].GetBytes() == data);
    EXPECT_EQ(*r.rows[0][1].ExactInteger(), static_cast<int64_t>(size));
  }
  Run("INSERT INTO " + table_ + " VALUES (?, ?)", platform::Values(int32_t{-1}, Variant::Null()));
  EXPECT_TRUE(Run("SELECT data FROM " + table_ + " WHERE id = -1").rows.at(0).at(0).IsNull());
}

TEST_F(OdbcSessionTest, ColumnsNameTheirBaseTableInLowerCase) {
  CreateTable("ZH varchar(32) NOT NULL, CNT integer");
  // The table is empty, so the column descriptions have to be complete without a single row to
  // fetch.
  const ResultSet r = Run("SELECT ZH, CNT, CNT + 1 AS EXTRA FROM " + table_ + " WHERE ZH = ?",
                          platform::Values(std::string("x")));
  ASSERT_EQ(r.columns.size(), 3u);
  EXPECT_EQ(r.columns[0].name, "zh");
  EXPECT_EQ(r.columns[0].base_table, table_);
  EXPECT_EQ(r.columns[0].base_column, "zh");
  EXPECT_EQ(r.columns[0].type, DataType::kVarWChar);
  // The declared length in characters, not the bytes a value may take up.
  EXPECT_EQ(r.columns[0].defined_size, 32);
  EXPECT_FALSE(r.columns[0].nullable);
  EXPECT_EQ(r.columns[1].name, "cnt");
  EXPECT_EQ(r.columns[1].base_column, "cnt");
  EXPECT_EQ(r.columns[1].type, DataType::kInteger);
  EXPECT_TRUE(r.columns[1].nullable);
  EXPECT_EQ(r.columns[2].name, "extra");
  // A computed column has its alias as name but comes from no table, so its base table is empty.
  EXPECT_EQ(r.columns[2].base_table, "");
  EXPECT_TRUE(r.rows.empty());
}

TEST_F(OdbcSessionTest, FailuresCarryTheirNumbersAndSqlState) {
  CreateTable("k integer PRIMARY KEY, v varchar(10) NOT NULL");
  Run("INSERT INTO " + table_ + " VALUES (1, 'a')");
  // state is the prefix expected in the description, brackets and trailing space included. The
  // last two cases have one marker but no value, then two values: too few and too many give the
  // same number.
  struct Case {
    std::string sql;
    std::vector<Variant> params;
    int32_t number;
    std::string state;
  } cases[] = {
      {"INSERT INTO " + table_ + " VALUES (1, 'b')", {}, dberr::kConstraint, "[23505] "},
      {"INSERT INTO " + table_ + " VALUES (2, NULL)", {}, dberr::kConstraint, "[23502] "},
      {"SELEC 1", {}, dberr::kStatement, "[42601] "},
      {"SELECT * FROM no_such_table", {}, dberr::kStatement, "[42P01] "},
      {"SELECT * FROM " + table_ + " WHERE k = ?", {}, dberr::kParameterMissing, "[07002] "},
      {"SELECT * FROM " + table_ + " WHERE k = ?", platform::Values(int32_t{1}, int32_t{2}),
       dberr::kParameterMissing, "[07002] "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const Error e = testing::ErrorOf([&] { session_->Execute(c.sql, c.params); });
    EXPECT_EQ(e.Number(), c.number);
    EXPECT_TRUE(e.Description().starts_with(c.state)) << e.Description();
    // The description must stay on one line, whatever line breaks the driver's message has.
    EXPECT_EQ(e.Description().find('\n'), std::string::npos);
    // A wrong number of values is refused before the driver sees the statement.
    if (c.number != dberr::kParameterMissing) {
      EXPECT_EQ(e.Cause().origin, NativeCause::Origin::kOdbc);
      EXPECT_EQ("[" + e.Cause().sqlstate + "] ", c.state);
    }
  }
  // The session stays usable, and a failed prepared statement runs again when it can.
  EXPECT_EQ(Run("SELECT v FROM " + table_ + " WHERE k = ?", platform::Values(int32_t{1}))
                .rows.at(0)
                .at(0),
            Variant("a"));
}

TEST_F(OdbcSessionTest, MisusedTransactionsHaveTheirNumbers) {
  EXPECT_EQ(testing::ErrorOf([&] { session_->Commit(); }).Number(), dberr::kNoTransaction);
  EXPECT_EQ(testing::ErrorOf([&] { session_->Rollback(); }).Number(), dberr::kNoTransaction);
  session_->Begin();
  // The refused Begin must leave the first transaction open, or the Rollback that follows would
  // throw.
  EXPECT_EQ(testing::ErrorOf([&] { session_->Begin(); }).Number(), dberr::kTransactionActive);
  session_->Rollback();
}

TEST_F(OdbcSessionTest, TerminatedBackendIsALostLink) {
  // A second connection plays the victim, so that session_ can end it and carry on.
  const auto victim = Open();
  const Variant pid = victim->Execute("SELECT pg_backend_pid()", {}).at(0).rows.at(0).at(0);
  // The cast turns the server's boolean into 1 or 0. A 1 means the signal was sent, not that the
  // backend has already gone.
  EXPECT_EQ(Run("SELECT pg_terminate_backend(?)::int", platform::Values(pid)).rows.at(0).at(0),
            Variant(int32_t{1}));

  // The exact exception type matters here: an error of another type escapes the handler and fails
  // the test.
  try {
    victim->Execute("SELECT 1", {});
    FAIL() << "a statement on a terminated backend succeeded";
  } catch (const LinkLostError& e) {
    EXPECT_EQ(e.Number(), dberr::kOpenFailed);
    // 57P01 when the server's notice arrives first, HY000 or 08S01 when the closed socket does.
    EXPECT_TRUE(e.Description().starts_with("[")) << e.Description();
    EXPECT_EQ(e.Cause().origin, NativeCause::Origin::kOdbc);
    EXPECT_FALSE(e.Cause().sqlstate.empty());
    EXPECT_EQ(e.Description().find('\t'), std::string::npos) << e.Description();
  }
  // The session must not reconnect behind the caller's back: a later statement fails the same way,
  // and Reset reports that the session can't be used again.
  EXPECT_THROW(victim->Execute("SELECT 2", {}), LinkLostError);
  EXPECT_FALSE(victim->Reset());
  EXPECT_TRUE(session_->Reset());
}

TEST_F(OdbcSessionTest, LastInsertIdWithoutAnInsertIsRefused) {
  // Uses a new session, on which no insert has run.
  EXPECT_EQ(testing::ErrorOf([&] { Open()->LastInsertId(); }).Number(), dberr::kStatement);
}

// Values compared or stored across types must work whether psqlODBC prepares on the server
// or substitutes the values into the text itself.
class OdbcParameterTypesTest : public OdbcSessionTest,
                               public ::testing::WithParamInterface<const char*> {};

TEST_P(OdbcParameterTypesTest, ValuesMeetColumnsOfOtherTypes) {
  // Replaces the session from SetUp before any table is made, so each statement below runs with
  // the prepare mode under test.
  session_ = Open(GetParam());
  CreateTable("code varchar(10), n integer, blob bytea");
  const std::string t = table_;
  Run("INSERT INTO " + t + " VALUES (?, ?, ?)",
      platform::Values(Variant("42"), Variant("7"), Bytes{1, 2}));
  Run("INSERT INTO " + t + " VALUES (?, ?, ?)",
      platform::Values(Variant::Null(), Variant::Null(), Variant::Null()));
  // A number goes into the text column and a double into the integer column. The table now holds
  // ("42", 7, bytes), three NULLs, and ("43", 8, NULL).
  Run("INSERT INTO " + t + " (code, n) VALUES (?, ?)", platform::Values(int32_t{43}, 8.0));

  // The counts follow from those three rows. "n > ?" with "6" finds 7 and 8; the CAST of NULL is
  // true for all 3 rows; "n = ? + 1" with 6 finds the 7. The last case finds only the row of
  // NULLs, because the third row has no blob but does have a code.
  struct Case {
    std::string where;
    Variant value;
    int64_t count;
  } cases[] = {
      {"code = ?", Variant(int32_t{42}), 1},
      {"code = ?", Variant(int16_t{43}), 1},
      {"code = ?", Variant(int64_t{42}), 1},
      {"code = ?", Variant("42"), 1},
      {"n = ?", Variant("7"), 1},
      {"n = ?", Variant(int32_t{8}), 1},
      {"n = ?", Variant(7.0), 1},
      {"n > ?", Variant("6"), 2},
      {"code LIKE ?", Variant("4%"), 2},
      {"CAST(? AS varchar) IS NULL", Variant::Null(), 3},
      {"n = ? + 1", Variant(int32_t{6}), 1},
      {"code IS NULL AND blob IS NULL", Variant(), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    // A value without a marker would be refused as a wrong number of values, so this case runs
    // without any.
    if (c.where.find('?') == std::string::npos) {
      EXPECT_EQ(Count(*session_, " WHERE " + c.where), c.count);
      continue;
    }
    const ResultSet r =
        Run("SELECT count(*) FROM " + t + " WHERE " + c.where, platform::Values(c.value));
    EXPECT_EQ(*r.rows.at(0).at(0).ExactInteger(), c.count);
  }
}

INSTANTIATE_TEST_SUITE_P(ServerSidePrepare, OdbcParameterTypesTest,
                         ::testing::Values("UseServerSidePrepare=1;", "UseServerSidePrepare=0;"),
                         [](const auto& info) { return info.index == 0 ? "On" : "Off"; });

TEST(ConnectionStringTest, SqlServerModeBuildsADsnLessString) {
  // The cases fix these rules: key names ignore case and surrounding spaces, Data Source and
  // Initial Catalog become SERVER and DATABASE, and Provider, User ID and Password are left out.
  // Other keys such as App pass through, and the options come last. A driver name already in
  // braces gets no second pair, and a quoted "a;b" turns into {a;b}.
  struct Case {
    const char* driver;
    const char* options;
    const char* ado;
    const char* odbc;
  } cases[] = {
      {nullptr, nullptr, "Server=S1;Database=D1", "DRIVER={FreeTDS};SERVER=S1;DATABASE=D1;"},
      {nullptr, nullptr, "server = S1 ; DATABASE=D1;", "DRIVER={FreeTDS};SERVER=S1;DATABASE=D1;"},
      {"ODBC Driver 18 for SQL Server", "Encrypt=no;", "Data Source=h,1433;Initial Catalog=seal",
       "DRIVER={ODBC Driver 18 for SQL Server};SERVER=h,1433;DATABASE=seal;Encrypt=no;"},
      {"{PostgreSQL Unicode}", "PORT=5433;", "Provider=SQLOLEDB;Server=127.0.0.1;Database=seal",
       "DRIVER={PostgreSQL Unicode};SERVER=127.0.0.1;DATABASE=seal;PORT=5433;"},
      {nullptr, nullptr, "Server=S;Database=\"a;b\";User ID=sa;Password=x;App=pay",
       "DRIVER={FreeTDS};SERVER=S;DATABASE={a;b};App=pay;"},
      {nullptr, nullptr, "Server=S;Database={a;b};Extra={x}}y}",
       "DRIVER={FreeTDS};SERVER=S;DATABASE={a;b};Extra={x}}y};"},
      {nullptr, "", "Database=D1", "DRIVER={FreeTDS};DATABASE=D1;"},
      {"", nullptr, "", "DRIVER={FreeTDS};"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ado);
    // Driver and options come from the environment, so both variables have to be in place before
    // the call.
    const ScopedEnv driver("PINDREL_ODBC_DRIVER", c.driver);
    const ScopedEnv options("PINDREL_ODBC_OPTIONS", c.options);
    EXPECT_EQ(SqlServerModeConnectionString(c.ado), c.odbc);
  }
}

TEST(ConnectionStringTest, CredentialsAreBracedWhenTheyNeedIt) {
  // A semicolon is added only if base lacks one, and an empty user or password adds no key. In
  // {p;w}}} the first two braces stand for the one in the password and the third closes the value.
  // An equals sign or a leading space also calls for braces.
  struct Case {
    const char* base;
    const char* user;
    const char* password;
    const char* result;
  } cases[] = {
      {"DSN=seal", "sa", "pw", "DSN=seal;UID=sa;PWD=pw;"},
      {"DSN=seal;", "sa", "p;w}", "DSN=seal;UID=sa;PWD={p;w}}};"},
      {"DSN=seal;", "a=b", " pw", "DSN=seal;UID={a=b};PWD={ pw};"},
      {"DSN=seal;", "", "", "DSN=seal;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    EXPECT_EQ(WithCredentials(c.base, c.user, c.password), c.result);
  }
}

TEST(ConnectionStringTest, SqlServerModeStringReachesTheServerThroughItsDriver) {
  std::optional<PgServer> server;
  PINDREL_PG_SERVER_OR_SKIP(server);
  const char* port = getenv("PINDREL_TEST_PG_PORT");
  // Must come before port is joined into a string below, which a null pointer would break.
  ASSERT_NE(port, nullptr);
  const size_t at = server->connection.find("DATABASE=");
  ASSERT_NE(at, std::string::npos);
  // 9 is the length of "DATABASE=". If the text were "DATABASE=seal;", at would be 0 and the
  // semicolon at 13, so 13 - 0 - 9 = 4 characters are taken: "seal".
  const std::string database =
      server->connection.substr(at + 9, server->connection.find(';', at) - at - 9);

  const ScopedEnv driver("PINDREL_ODBC_DRIVER", "PostgreSQL Unicode");
  // The ADO text names only server and database, so the port has to travel in the options.
  const ScopedEnv options("PINDREL_ODBC_OPTIONS", (std::string("PORT=") + port + ";").c_str());
  const auto session =
      OpenSession(SqlServerModeConnectionString("Server=127.0.0.1;Database=" + database),
                  server->user, server->password);
  // Asks the server which database it is in, which shows that the translated key was understood by
  // the driver and not just written.
  EXPECT_EQ(session->Execute("SELECT current_database()", {}).at(0).rows.at(0).at(0),
            Variant(database));
}

}  // namespace
}  // namespace pindrel::platform::db::odbc
