// One body of data-layer tests, run on every backend: SealDbTest builds an empty seal
// database for each test (SQLite: a file in a fresh folder; PostgreSQL: a schema of its own
// on the server that scripts/test.sh starts, reached through the SQL-Server-mode connection
// string with the PostgreSQL driver) and points the settings (CONVERT.INI, login slots) at it.
// Adding a backend is one INSTANTIATE_TEST_SUITE_P line in each test file.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "data/CSealConnection.h"
#include "helpers/error_of.h"
#include "helpers/pg_server.h"
#include "platform/variant.h"

namespace pindrel::testing {

enum class Backend { kSqlite, kPostgres };

inline std::ostream& operator<<(std::ostream& out, Backend b) {
  return out << (b == Backend::kSqlite ? "SQLite" : "PostgreSQL");
}

// "Sqlite" / "Postgres", for test names.
std::string BackendName(const ::testing::TestParamInfo<Backend>& info);

class SealDbTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A CSealConnection opened as the service opens one (mode, "Server=..;Database=..", -1).
  std::shared_ptr<CSealConnection> Open();
  // Runs `sql` with `params` on a connection of its own (setup and checks).
  void Exec(const std::string& sql, const std::vector<platform::Variant>& params = {});
  // The values of the first column of `sql`'s rows, as text ("" for Null).
  std::vector<std::string> Column(const std::string& sql,
                                  const std::vector<platform::Variant>& params = {});
  // Writes CONVERT.INI [SYSTEM] DBUSER.
  void SetLoginSlot(const std::string& value);
  // Writes seal.ini beside the module: [DATABASESET] BASEMODE and [SQLSERVER] SERVER and
  // SEALBASE for the test's database (SEALBASE `database` when given), merged with `extra`.
  void WriteSealIni(const std::map<std::string, std::map<std::string, std::string>>& extra = {},
                    const std::string& database = {});

  std::filesystem::path dir_;
  std::string mode_;               // the database mode callers hand to ProviderName
  std::string connection_string_;  // "Server=...;Database=..."
  std::string pg_schema_;
};

}  // namespace pindrel::testing
