// The pieces of the object model that stand on their own: connection-string parts, provider
// mapping, criteria, dialect SQL, the pool.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "helpers/pg_server.h"
#include "platform/db/connection.h"
#include "platform/db/connection_string.h"
#include "platform/db/criteria.h"
#include "platform/db/dialect.h"
#include "platform/db/errors.h"
#include "platform/db/odbc/odbc.h"
#include "platform/db/provider.h"
#include "platform/db/session_pool.h"
#include "platform/db/sqlite/sqlite_session.h"
#include "platform/db/value_order.h"

namespace pindrel::platform::db {
namespace {

TEST(ConnectionStringTest, PartsByKeyIgnoringCase) {
  struct Case {
    const char* string;
    const char* key;
    // Unset means that the key does not occur, which differs from a key with an empty value, such
    // as "Empty=".
    std::optional<std::string> value;
  } cases[] = {
      {"Server = S1 ;database=D1;PWD={a;b};Empty=", "SERVER", "S1"},
      {"Server = S1 ;database=D1;PWD={a;b};Empty=", "Database", "D1"},
      {"Server = S1 ;database=D1;PWD={a;b};Empty=", "pwd", "a;b"},
      {"Server = S1 ;database=D1;PWD={a;b};Empty=", "Empty", ""},
      {"Server = S1 ;database=D1;PWD={a;b};Empty=", "DSN", std::nullopt},
      {"Database={a}}b;c};X=1", "database", "a}b;c"},
      {"Database={a}}b;c};X=1", "X", "1"},
      {"Database=\"a;b\";X=1", "Database", "a;b"},
      {"Database='it''s';X=1", "Database", "it's"},
      {"Database= { padded } ;X=1", "Database", " padded "},
      {"Database={unclosed;X=1", "Database", "unclosed;X=1"},
      {"noequals;Database=D;=v", "Database", "D"},
      {"Database=first;DATABASE=second", "Database", "first"},
  };
  // The tables cover quoting as well as lookup: a doubled closing brace or quote stands for one,
  // so {a}}b;c} reads as a}b;c. Blanks inside braces are kept, those outside are dropped, and the
  // first of two equal keys wins.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.string) + " / " + c.key);
    EXPECT_EQ(ConnectionStringPart(c.string, c.key), c.value);
  }
}

TEST(ConnectionStringTest, EveryWrittenValueIsReadBack) {
  for (const char* value : {"plain", "", "a;b", "{x}", "a}b", "=", " lead", "trail\t", "\"q\"",
                            "'q'", "mid\"dle", "中文;名"}) {
    SCOPED_TRACE(value);
    // The value stands between two other pairs. If its quoting were wrong, a ";" or brace in it
    // would end the value early or swallow B, which the second check below would notice.
    const std::string written = "A=1;Key=" + ConnectionStringValue(value) + ";B=2";
    EXPECT_EQ(ConnectionStringPart(written, "key"), value) << written;
    EXPECT_EQ(ConnectionStringPart(written, "B"), "2") << written;
  }
}

TEST(ProviderTest, ProvidersMapOntoBackends) {
  // Gives relative database names a known folder: SEAL becomes /srv/data/SEAL.db, while an
  // absolute path is used as it stands. It has to be set before the first ResolveProvider call.
  setenv("PINDREL_DATADIR", "/srv/data", 1);
  struct Case {
    const char* provider;
    const char* string;
    Backend backend;
    const char* address;  // nullptr: only the backend is checked
  } cases[] = {
      {"Microsoft.Jet.OLEDB.4.0", "Server=x;Database=SEAL", Backend::kSqlite, "/srv/data/SEAL.db"},
      {"microsoft.jet.oledb.4.0", "Database=/tmp/a.db", Backend::kSqlite, "/tmp/a.db"},
      {"Microsoft.Jet.OLEDB.4.0", "Database=sub/a.sqlite", Backend::kSqlite,
       "/srv/data/sub/a.sqlite"},
      {"Microsoft.Jet.OLEDB.4.0", "Database=\"/tmp/a;b.db\"", Backend::kSqlite, "/tmp/a;b.db"},
      {"Microsoft.Jet.OLEDB.4.0", "Database={/tmp/a;b.db}", Backend::kSqlite, "/tmp/a;b.db"},
      {"MSDASQL", "DSN=seal;UID=u", Backend::kOdbc, "DSN=seal;UID=u"},
      {"SQLOLEDB", "Server=127.0.0.1;Database=SEAL", Backend::kOdbc, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.provider) + " " + c.string);
    BackendTarget target = ResolveProvider(c.provider, c.string, "");
    EXPECT_EQ(target.backend, c.backend);
    if (c.address) {
      EXPECT_EQ(target.address, c.address);
    }
  }
  EXPECT_EQ(ResolveProvider("SQLOLEDB", "Server=127.0.0.1;Database=SEAL", "").address,
            odbc::SqlServerModeConnectionString("Server=127.0.0.1;Database=SEAL"));
  // The third argument is the database name used when the string has none, here DFLT.
  EXPECT_EQ(ResolveProvider("Microsoft.Jet.OLEDB.4.0", "Server=x", "DFLT").address,
            "/srv/data/DFLT.db");
  // An unknown provider, and a file database named neither in the string nor by the default, must
  // both raise an error and not fall back to some backend.
  for (auto [provider, string] :
       {std::pair{"Oracle.OLEDB", "x"}, {"Microsoft.Jet.OLEDB.4.0", "Server=x"}}) {
    try {
      ResolveProvider(provider, string, "");
      ADD_FAILURE() << provider;
    } catch (const Error& e) {
      EXPECT_NE(e.Number(), 0);
    }
  }
  unsetenv("PINDREL_DATADIR");
}

// Text is compared without regard to case, and both * and % are wildcards in LIKE. The row holds
// Alice and 5, so "N <= '5'" also shows that a quoted number is compared with a numeric column.
TEST(CriteriaTest, ClausesAndCombinations) {
  std::vector<ColumnInfo> columns(2);
  columns[0].name = "NAME";
  columns[1].name = "N";
  std::vector<Variant> row = {Variant("Alice"), Variant(int32_t{5})};
  struct Case {
    const char* text;
    bool matches;
  } cases[] = {{"NAME = 'alice'", true},
               {"name <> 'Alice'", false},
               {"N > 4", true},
               {"N >= 6", false},
               {"N <= '5'", true},
               {"[NAME] LIKE 'al*'", true},
               {"NAME LIKE '%ic%'", true},
               {"NAME LIKE 'b*'", false},
               {"NAME = NULL", false},
               {"NAME <> NULL", true},
               {"N = 5 AND NAME = 'x'", false},
               {"N = 1 OR NAME = 'ALICE'", true},
               {"(N = 1 OR N = 5) AND NAME LIKE 'A*'", true},
               {"NAME = 'O''Brien' OR N < 10", true}};
  for (const Case& c : cases) {
    EXPECT_EQ(Criteria::Parse(c.text, columns).Matches(row), c.matches) << c.text;
  }
  // Malformed text is refused while parsing, before any row is seen. The last entry is well formed
  // but names a column that does not exist.
  for (const char* bad : {"NAME", "NAME = ", "NAME = 'x", "(N = 1", "N ~ 1", "NOPE = 1"}) {
    EXPECT_THROW(Criteria::Parse(bad, columns), Error) << bad;
  }
  EXPECT_TRUE(Criteria::Parse("N = 1", columns).IsSingleClause());
  EXPECT_FALSE(Criteria::Parse("N = 1 OR N = 2", columns).IsSingleClause());
}

TEST(DialectTest, FirstRowOnlyAndIdentifiers) {
  std::string select = "SELECT A FROM T ORDER BY A DESC";
  // SQL Server takes the limit directly after SELECT, while the other dialects append it at the
  // end.
  EXPECT_EQ(FirstRowOnly(select, Dialect::kSqlServer), "SELECT TOP 1 A FROM T ORDER BY A DESC");
  // The trailing semicolon has to go first, or the LIMIT would stand after the end of the
  // statement.
  EXPECT_EQ(FirstRowOnly(select + ";", Dialect::kSqlite), select + " LIMIT 1");
  EXPECT_EQ(FirstRowOnly(select, Dialect::kPostgres), select + " FETCH FIRST 1 ROWS ONLY");
  EXPECT_EQ(FirstRowOnly(select, Dialect::kOther), select + " FETCH FIRST 1 ROWS ONLY");
  EXPECT_THROW(FirstRowOnly("UPDATE T SET A = 1", Dialect::kSqlite), Error);
  // A plain name stays unquoted, since PostgreSQL folds unquoted names to lower case and would
  // treat a quoted mixed-case one as a different name.
  EXPECT_EQ(Identifier("GsCzlx", Dialect::kPostgres), "GsCzlx");
  EXPECT_EQ(Identifier("a b", Dialect::kSqlServer), "[a b]");
  // The quote inside the name is doubled, so it cannot end the identifier early.
  EXPECT_EQ(Identifier("x\"y", Dialect::kSqlite), "\"x\"\"y\"");
}

class PoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = std::filesystem::temp_directory_path() /
            ("pindrel-pool-" + std::to_string(getpid()) + ".db");
    // The second argument lets the open create the file; without it an absent file is an error.
    // The session is dropped at once, leaving a database for the tests to open.
    sqlite::OpenSession(file_.string(), true);
    key_ = {{Backend::kSqlite, file_.string()}, "", ""};
  }
  void TearDown() override {
    // SQLite may keep -wal and -shm files beside the database. Removing one that does not exist is
    // not an error.
    for (const char* suffix : {"", "-wal", "-shm"})
      std::filesystem::remove(file_.string() + suffix);
  }
  std::filesystem::path file_;
  PoolKey key_;
};

TEST_F(PoolTest, KeepsAtMostItsBoundAndOnlyCleanSessions) {
  SessionPool pool(2);
  for (int i = 0; i < 3; ++i) {
    auto session = sqlite::OpenSession(file_.string());
    // Each session is given back with its transaction still open. The pool must not pass that on,
    // so the one taken below has to be outside a transaction.
    session->Begin();
    pool.Give(key_, std::move(session));
  }
  // Three sessions were given to a pool with a bound of 2, so one is not kept.
  EXPECT_EQ(pool.IdleCount(key_), 2u);
  auto taken = pool.Take(key_);
  ASSERT_NE(taken, nullptr);
  EXPECT_FALSE(taken->InTransaction());
  PoolKey other = key_;
  // The password is part of the key, so a session opened with one password is not handed to a
  // caller who gives another.
  other.password = "different";
  EXPECT_EQ(pool.Take(other), nullptr);
  // A bound of 0 turns pooling off: a session given to it is not kept.
  SessionPool off(0);
  off.Give(key_, std::move(taken));
  EXPECT_EQ(off.IdleCount(key_), 0u);
}

// A session idle in the pool while its file is deleted or replaced would go on writing to a
// file no later open sees: it is not handed out again, and no empty file is made in its place.
TEST_F(PoolTest, SessionsOfAFileDeletedOrReplacedWhileIdleAreNotHandedOut) {
  // The first pass ends with no file at the path, and the second creates it again through the
  // `true` argument below.
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replaced" : "deleted");
    SessionPool pool(2);
    pool.Give(key_, sqlite::OpenSession(file_.string(), true));
    // On POSIX systems an open file survives the removal of its name, so the idle session still
    // works but writes to a file that nobody else can open.
    for (const char* suffix : {"", "-wal", "-shm"})
      std::filesystem::remove(file_.string() + suffix);
    // Puts a new database under the same path. Checking that the path exists is then not enough to
    // notice that the idle session belongs to another file.
    if (replace) sqlite::OpenSession(file_.string(), true);
    EXPECT_EQ(pool.Take(key_), nullptr);
    EXPECT_EQ(pool.IdleCount(key_), 0u);
    // The path exists only if the test itself replaced it, so Take() must not have created an
    // empty file while checking.
    EXPECT_EQ(std::filesystem::exists(file_), replace);
  }
  EXPECT_THROW(sqlite::OpenSession((file_.string() + ".absent")), Error);
  EXPECT_FALSE(std::filesystem::exists(file_.string() + ".absent"));
}

// A pooled session whose server process is ended while it is idle, as a server restart or a
// dropped link would leave it.
class PooledOdbcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::optional<testing::PgServer> server;
    // Fills `server` or skips the test when no PostgreSQL server is at hand, so the lines below
    // can rely on it being set.
    PINDREL_PG_SERVER_OR_SKIP(server);
    cs_ = server->connection;
    user_ = server->user;
    password_ = server->password;
    key_ = {{Backend::kOdbc, cs_}, user_, password_};
    // The pool is shared by the whole process. Sessions left by an earlier test would upset the
    // idle counts checked here.
    SessionPool::Instance().Clear();
  }

  double BackendPid(Connection& c) {
    return c.Execute("SELECT pg_backend_pid()", {}).front().rows.at(0).at(0).ToDouble();
  }

  // Leaves one pooled session whose server process has been terminated; returns its pid.
  double PoolADeadSession() {
    // The order matters. The pid is read while the connection is open, and Close() then puts its
    // session into the pool. The administrative session is opened directly and not through a
    // Connection, so it does not take the pooled one, and it ends that session's server process
    // from outside.
    Connection first;
    first.Open(cs_, user_, password_, option::kUnspecified);
    double pid = BackendPid(first);
    first.Close();
    auto admin = odbc::OpenSession(cs_, user_, password_);
    // The pid was read as a double, so the statement casts the parameter to the integer type the
    // function takes.
    admin->Execute("SELECT pg_terminate_backend(CAST(? AS INTEGER))", {Variant(pid)});
    // The dead session still counts as idle: the pool has not noticed the loss, which is the state
    // the tests need.
    EXPECT_EQ(SessionPool::Instance().IdleCount(key_), 1u);
    return pid;
  }

  std::string cs_, user_, password_;
  PoolKey key_;
};

TEST_F(PooledOdbcTest, LostLinkOfAPooledSessionIsReplacedOnce) {
  double pid = PoolADeadSession();
  Connection second;
  second.Open(cs_, user_, password_, option::kUnspecified);  // takes the dead session from the pool
  EXPECT_EQ(SessionPool::Instance().IdleCount(key_), 0u);
  // The first statement on the dead link. It has to succeed on a new session, and the different
  // pid proves that another server process answered.
  double new_pid = BackendPid(second);
  EXPECT_NE(new_pid, pid);
  second.Close();
}

TEST_F(PooledOdbcTest, DeadPooledSessionIsReplacedWhenATransactionComesFirst) {
  Connection setup;
  setup.Open(cs_, user_, password_, option::kUnspecified);
  // Clears away a table that an interrupted earlier run may have left, so that the row counts
  // below start from zero.
  setup.Execute("DROP TABLE IF EXISTS t_pooled_begin_first", {});
  setup.Execute("CREATE TABLE t_pooled_begin_first (k integer)", {});
  setup.Close();
  PoolADeadSession();

  Connection c;
  c.Open(cs_, user_, password_, option::kUnspecified);
  // Here the lost link is met by the start of a transaction and not by a statement. Nothing has
  // been done in it yet, so a new session can take over without losing work.
  EXPECT_EQ(c.BeginTrans(), 1);
  c.Execute("INSERT INTO t_pooled_begin_first VALUES (1)", {});
  c.CommitTrans();
  EXPECT_EQ(c.Execute("SELECT count(*) FROM t_pooled_begin_first", {}).front().rows.at(0).at(0),
            Variant(int64_t{1}));
  c.Close();
  // A second session sees only committed rows. Its count of 1 shows that the insert reached the
  // server inside a real transaction and ran once.
  auto other = odbc::OpenSession(cs_, user_, password_);
  EXPECT_EQ(
      other->Execute("SELECT count(*) FROM t_pooled_begin_first", {}).front().rows.at(0).at(0),
      Variant(int64_t{1}));
  other->Execute("DROP TABLE t_pooled_begin_first", {});
}

}  // namespace
}  // namespace pindrel::platform::db
