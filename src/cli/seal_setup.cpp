/*
 * Prepares the seal database in a fixed order, the SQLite file in ACCESS mode, then the
 * connection, then the schema, and words a failure of the last two so that it names the database.
 */
#include "cli/seal_setup.h"

#include "config/CSysCfg.h"
#include "data/CSealConnection.h"
#include "data/SealDatabase.h"
#include "data/seal_schema.h"
#include "platform/convert.h"
#include "platform/db/provider.h"
#include "platform/error.h"

namespace pindrel::cli {

std::shared_ptr<CSealConnection> OpenSealWithSchema(const CSysCfg& config, std::ostream& out) {
  // Used for messages alone; the connection is opened from the configuration's own values.
  std::string target = config.SealBase;
  const std::string source = "seal database";
  if (platform::EqualsNoCase(config.BaseMode, "ACCESS")) {
    target = platform::db::CreateSqliteDatabase(config.SealBase).string();
  }
  auto connection = OpenSealConnection(config.BaseMode, config.ServerName, config.SealBase);
  // A failed open is reported through the returned object, so this check has to come before
  // MyConnection() is dereferenced.
  if (connection->ErrorNum() != 0) {
    platform::Raise(connection->ErrorNum(), source,
                    "cannot open the " + config.BaseMode + " database " + target + ": " +
                        connection->ErrorMsg());
  }
  out << "Seal database (" << config.BaseMode << "): " << target << "\n";
  try {
    for (const SchemaOutcome& table : CreateSealSchema(*connection->MyConnection())) {
      out << "  " << table.table << ": " << (table.created ? "created" : "already present") << "\n";
    }
  } catch (const platform::Error& e) {
    // Keeps the original error number and adds the database to the description.
    platform::Raise(e.Number(), source,
                    "creating the schema in " + target + " failed: " + e.Description());
  }
  return connection;
}

}  // namespace pindrel::cli
