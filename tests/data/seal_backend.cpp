/*
 * Runs the database tests against SQLite or PostgreSQL, whichever the test parameter names,
 * through the same CSealConnection calls. SetUp prepares the folder, the environment and the login
 * before the first connection is opened, because these are read from then on, and then creates the
 * tables. Exec and Column each use a connection of their own, so a test can prepare and inspect
 * data apart from the connection it is testing. TearDown empties the session pool before it drops
 * the schema and the folder.
 */
#include "data/seal_backend.h"

#include <stdlib.h>

#include <fstream>

#include "data/seal_schema.h"
#include "helpers/ini_folder.h"
#include "platform/db/connection_string.h"
#include "platform/db/odbc/odbc.h"
#include "platform/db/provider.h"
#include "platform/db/session_pool.h"

namespace pindrel::testing {

namespace {

// Hashing gives a name of fixed length and plain characters, "t_" and 16 hex digits, whatever the
// test is called. It can stand unquoted in SQL as a schema name; the buffer of 17 holds the digits
// and the final zero.
std::string UniqueName() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string full = std::string(info->test_suite_name()) + "." + info->name();
  char hex[17];
  snprintf(hex, sizeof hex, "%016zx", std::hash<std::string>{}(full));
  return std::string("t_") + hex;
}

}  // namespace

// gtest appends this to the test's name and accepts only letters, digits and underscores.
std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::kSqlite ? "Sqlite" : "Postgres";
}

void SealDbTest::SetUp() {
  dir_ = std::filesystem::temp_directory_path() /
         ("pindrel-" + UniqueName() + "-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir_);
  std::filesystem::create_directories(dir_);
  setenv("PINDREL_WINDIR", dir_.c_str(), 1);
  setenv("PINDREL_DATADIR", dir_.c_str(), 1);
  setenv("PINDREL_MODULE_DIR", (dir_ / "module").c_str(), 1);
  unsetenv("PINDREL_CREDENTIALS");  // the credentials file of the Windows folder
  SetLoginSlot("0");

  if (GetParam() == Backend::kSqlite) {
    mode_ = "ACCESS";
    connection_string_ = "Server=local;Database=SEAL";
    // Empty values still replace those of a credentials file, so the SQLite runs do not depend on
    // a login set elsewhere.
    setenv("PINDREL_DB_USER_0", "", 1);
    setenv("PINDREL_DB_PASSWORD_0", "", 1);
  } else {
    std::optional<PgServer> server;
    // The lines below dereference server, so the macro has to leave SetUp when there is none.
    // pg_schema_ is then still empty, and TearDown has nothing to drop.
    PINDREL_PG_SERVER_OR_SKIP(server);
    pg_schema_ = UniqueName();
    auto admin =
        platform::db::odbc::OpenSession(server->connection, server->user, server->password);
    // Clears a schema of the same name left by a run that did not reach TearDown; otherwise the
    // CREATE would fail.
    admin->Execute("DROP SCHEMA IF EXISTS " + pg_schema_ + " CASCADE", {});
    admin->Execute("CREATE SCHEMA " + pg_schema_, {});
    using platform::db::ConnectionStringPart;
    mode_ = "SQLSERVER";
    connection_string_ =
        "Server=" + ConnectionStringPart(server->connection, "SERVER").value() +
        ";Database=" + ConnectionStringPart(server->connection, "DATABASE").value();
    setenv("PINDREL_ODBC_DRIVER", "PostgreSQL Unicode", 1);
    // The port goes in here because the connection string holds only server and database. The
    // search_path setting makes unqualified table names in each new session resolve to this test's
    // schema.
    std::string options = "PORT=" + ConnectionStringPart(server->connection, "PORT").value() +
                          ";ConnSettings={SET search_path TO " + pg_schema_ + "};";
    setenv("PINDREL_ODBC_OPTIONS", options.c_str(), 1);
    setenv("PINDREL_DB_USER_0", server->user.c_str(), 1);
    setenv("PINDREL_DB_PASSWORD_0", server->password.c_str(), 1);
  }
  auto connection = Open();
  CreateSealSchema(*connection->MyConnection());
  connection->CClose();
}

void SealDbTest::TearDown() {
  // Idle sessions go first: one left holding locks (by a failing test) would block the drop.
  platform::db::SessionPool::Instance().Clear();
  if (!pg_schema_.empty()) {
    if (auto server = TestPgServer()) {
      auto admin =
          platform::db::odbc::OpenSession(server->connection, server->user, server->password);
      admin->Execute("DROP SCHEMA IF EXISTS " + pg_schema_ + " CASCADE", {});
    }
  }
  // The overload with an error code does not throw when a file cannot be removed, so the variables
  // below are still unset.
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
  // The next test of the same process finds the folders of its own, not this one's.
  for (const char* name : {"PINDREL_WINDIR", "PINDREL_DATADIR", "PINDREL_MODULE_DIR"}) {
    unsetenv(name);
  }
}

// The SQLite file is created at the first call, which is the one in SetUp; later calls find
// SEAL.db and keep its data. A failed open is reported, but the connection is still returned,
// since EXPECT does not end the function.
std::shared_ptr<CSealConnection> SealDbTest::Open() {
  if (GetParam() == Backend::kSqlite && !std::filesystem::exists(dir_ / "SEAL.db")) {
    platform::db::CreateSqliteDatabase("SEAL");
  }
  auto connection = std::make_shared<CSealConnection>();
  connection->ProviderName(mode_);
  connection->COpen(connection_string_, "", "", db::option::kUnspecified);
  EXPECT_EQ(connection->ErrorNum(), 0) << connection->ErrorMsg();
  return connection;
}

void SealDbTest::Exec(const std::string& sql, const std::vector<platform::Variant>& params) {
  auto connection = Open();
  connection->MyConnection()->Execute(sql, params);
  connection->CClose();
}

// Takes the first column of the first result set as text, in row order. The statement must return
// a result set, as front() on an empty vector is undefined.
std::vector<std::string> SealDbTest::Column(const std::string& sql,
                                            const std::vector<platform::Variant>& params) {
  auto connection = Open();
  std::vector<std::string> values;
  std::vector<platform::db::ResultSet> results = connection->MyConnection()->Execute(sql, params);
  for (const auto& row : results.front().rows) {
    values.push_back(row.front().ToTextOrEmpty());
  }
  connection->CClose();
  return values;
}

void SealDbTest::WriteSealIni(
    const std::map<std::string, std::map<std::string, std::string>>& extra,
    const std::string& database) {
  using platform::db::ConnectionStringPart;
  std::map<std::string, std::map<std::string, std::string>> sections = {
      {"DATABASESET", {{"BASEMODE", mode_}}},
      {"SQLSERVER",
       {{"SERVER", ConnectionStringPart(connection_string_, "Server").value()},
        {"SEALBASE", database.empty() ? ConnectionStringPart(connection_string_, "Database").value()
                                      : database}}},
  };
  // Merged after the defaults, so the caller's keys win one by one: an extra SERVER in [SQLSERVER]
  // replaces that key and leaves SEALBASE as it is.
  for (const auto& [section, keys] : extra) {
    for (const auto& [key, value] : keys) sections[section][key] = value;
  }
  IniFolder::WriteIni(dir_ / "module" / "seal.ini", sections);
}

// Affects connections created afterwards; one that already exists has read its slot.
void SealDbTest::SetLoginSlot(const std::string& value) {
  std::ofstream(dir_ / "CONVERT.INI") << "[SYSTEM]\r\nDBUSER=" << value << "\r\n";
}

}  // namespace pindrel::testing
