// Which backend a provider name reaches, and what it opens there.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/db/session.h"

namespace pindrel::platform::db {

enum class Backend { kSqlite, kOdbc };

struct BackendTarget {
  Backend backend = Backend::kSqlite;
  std::string address;  // the SQLite file path, or the ODBC connection string
};

// The folder of bare-named database files: PINDREL_DATADIR, default /var/lib/pindrel/data.
std::filesystem::path DataFolder();

// The file a database name stands for: an absolute path (Windows forms mapped as
// LocalPath does) is the file itself; a bare name N is DataFolder()/N.db; any other
// relative path lies under DataFolder().
std::filesystem::path SqliteFilePath(std::string_view database);

// Creates the SQLite database file that `database` names (as SqliteFilePath maps it) when it
// does not exist yet, and returns its path. Of folders only DataFolder() itself is created:
// raises dberr::kOpenFailed naming the folder when the file's folder does not exist, and
// naming the file when it cannot be created.
std::filesystem::path CreateSqliteDatabase(std::string_view database);

// Maps a provider and a connection string onto a backend:
//   "Microsoft.Jet.OLEDB.4.0": SQLite, the file named by the Database part (else by
//     `default_database`);
//   "SQLOLEDB": ODBC with the DSN-less string built from "Server=S;Database=D" (driver
//     PINDREL_ODBC_DRIVER, see odbc::SqlServerModeConnectionString);
//   "MSDASQL": ODBC with the string as given.
// Provider names compare ignoring letter case. Raises dberr::kProviderNotFound for any
// other name, dberr::kOpenFailed when the SQLite string names no database.
BackendTarget ResolveProvider(std::string_view provider, const std::string& connection_string,
                              const std::string& default_database);

// Opens a new session on `target`, giving up on a server after `connect_timeout` seconds
// (0: no limit). Raises dberr::kOpenFailed (or the backend's number) with a description
// naming what could not be opened; never the password.
std::unique_ptr<Session> OpenBackend(const BackendTarget& target, const std::string& user,
                                     const std::string& password, int32_t connect_timeout);

}  // namespace pindrel::platform::db
