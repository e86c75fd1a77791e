/*
 * Writes the seal.ini that lookup tests run against, taking server and database from the
 * connection string of the test's own backend. SetUp writes a plain version once the base fixture
 * is ready, and a test can call WriteSealIni again to add settings or name another database.
 */
#include "lookups/lookups_db.h"

#include "platform/db/connection_string.h"
#include "support/temp_environment.h"

namespace pindrel::testing {

void LookupsDbTest::SetUp() {
  SealDbTest::SetUp();
  if (IsSkipped() || HasFatalFailure()) return;
  WriteSealIni();
}

void LookupsDbTest::WriteSealIni(const std::vector<std::string>& lines,
                                 const std::string& database) {
  using platform::db::ConnectionStringPart;
  std::vector<std::string> file = {
      "[DATABASESET]",
      "BASEMODE=" + mode_,
      "[SQLSERVER]",
      "SERVER=" + ConnectionStringPart(connection_string_, "Server").value(),
      "SEALBASE=" + (database.empty() ? ConnectionStringPart(connection_string_, "Database").value()
                                      : database),
  };
  // The extra lines follow the SEALBASE key, so they must open with a section header of their own;
  // a bare key would fall into [SQLSERVER].
  file.insert(file.end(), lines.begin(), lines.end());
  TempEnvironment::WriteAnsiFile(dir_ / "module" / "seal.ini", file);
}

}  // namespace pindrel::testing
