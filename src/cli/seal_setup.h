// Opening the seal database that a loaded configuration names and creating its schema: the
// common ground of `pindrel db init` and `pindrel demo`.
#pragma once

#include <memory>
#include <ostream>

namespace pindrel {
class CSealConnection;
class CSysCfg;
}  // namespace pindrel

namespace pindrel::cli {

// Opens the seal database of `config` (BaseMode, ServerName, SealBase; in ACCESS mode the
// SQLite file and its folder are created first) and creates the tables and indexes that are
// missing, writing one line for the database and one per table ("created" or "already
// present") to `out`. Returns the open connection. Raises platform::Error with a description
// that names the database when it cannot be opened or the schema cannot be created.
std::shared_ptr<CSealConnection> OpenSealWithSchema(const CSysCfg& config, std::ostream& out);

}  // namespace pindrel::cli
