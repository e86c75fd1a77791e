/*
 * Turns a provider name and a connection string into a backend and an address, then opens a
 * session there. ResolveProvider looks in a per-thread memo and leaves the mapping itself to
 * ResolveNow, which uses SqliteFilePath for database names; OpenBackend takes the result and picks
 * the SQLite or the ODBC opener. CreateSqliteDatabase goes through the same path mapping, so a
 * name leads to the same file when it is created and when it is opened.
 */
#include "platform/db/provider.h"

#include "platform/convert.h"
#include "platform/db/connection_string.h"
#include "platform/db/errors.h"
#include "platform/db/odbc/odbc.h"
#include "platform/db/sqlite/sqlite_session.h"
#include "platform/environment.h"
#include "platform/file_view.h"
#include "platform/paths.h"

namespace pindrel::platform::db {

namespace {

constexpr std::string_view kJet = "Microsoft.Jet.OLEDB.4.0";
constexpr std::string_view kSqlOleDb = "SQLOLEDB";
constexpr std::string_view kMsDaSql = "MSDASQL";

}  // namespace

std::filesystem::path DataFolder() { return std::filesystem::path(env::Text("PINDREL_DATADIR")); }

std::filesystem::path SqliteFilePath(std::string_view database) {
  std::filesystem::path local = LocalPath(database);
  if (local.is_absolute()) return local;
  // The suffix is appended, not swapped in: "sales" gives sales.db and "sales.db" gives
  // sales.db.db. A name with a folder, such as "shop/sales", skips this branch and gets no suffix.
  if (!local.has_parent_path()) return DataFolder() / (local.string() + ".db");
  return DataFolder() / local;
}

std::filesystem::path CreateSqliteDatabase(std::string_view database) {
  std::filesystem::path file = SqliteFilePath(Trim(database));
  const std::filesystem::path folder = file.parent_path();
  std::error_code error;
  // The data folder itself may be made; any other folder must exist, so that a mistyped path
  // is reported instead of quietly creating folders somewhere.
  if (folder == DataFolder()) {
    std::filesystem::create_directories(folder, error);
    FileSystemChanged();
  }
  // Only create_directories can have set the error; for any other folder it is still clear. The
  // test has to come before is_directory, which overwrites the same variable.
  if (error) {
    RaiseDb(dberr::kOpenFailed,
            "The data folder " + folder.string() + " cannot be created: " + error.message());
  }
  if (!std::filesystem::is_directory(folder, error)) {
    RaiseDb(dberr::kOpenFailed, "The folder " + folder.string() + " of the database \"" +
                                    std::string(Trim(database)) +
                                    "\" does not exist; create it or correct the database name");
  }
  // Opened for the sake of the file alone: the returned session is dropped at the end of the
  // statement.
  sqlite::OpenSession(file.string(), true);
  FileSystemChanged();
  return file;
}

namespace {

BackendTarget ResolveNow(std::string_view provider, const std::string& connection_string,
                         const std::string& default_database) {
  if (EqualsNoCase(provider, kJet)) {
    std::string database =
        ConnectionStringPart(connection_string, "Database").value_or(default_database);
    if (Trim(database).empty()) {
      RaiseDb(dberr::kOpenFailed,
              "The connection string names no database file (expected Database=...)");
    }
    return {Backend::kSqlite, SqliteFilePath(Trim(database)).string()};
  }
  if (EqualsNoCase(provider, kSqlOleDb)) {
    return {Backend::kOdbc, odbc::SqlServerModeConnectionString(connection_string)};
  }
  if (EqualsNoCase(provider, kMsDaSql)) return {Backend::kOdbc, connection_string};
  RaiseDb(dberr::kProviderNotFound,
          "Provider \"" + std::string(provider) + "\" cannot be found; known providers are " +
              std::string(kJet) + ", " + std::string(kSqlOleDb) + " and " + std::string(kMsDaSql));
}

}  // namespace

BackendTarget ResolveProvider(std::string_view provider, const std::string& connection_string,
                              const std::string& default_database) {
  // A request opens the same database several times: the target is resolved once per view.
  thread_local ViewMemo<BackendTarget> targets;
  // The NUL between the parts keeps different inputs apart: without it "ab" + "c" and "a" + "bc"
  // would share one key and so one target.
  std::string key(provider);
  for (const std::string* part : {&connection_string, &default_database}) {
    key += '\0';
    key += *part;
  }
  return targets.Get(key,
                     [&] { return ResolveNow(provider, connection_string, default_database); });
}

std::unique_ptr<Session> OpenBackend(const BackendTarget& target, const std::string& user,
                                     const std::string& password, int32_t connect_timeout) {
  // The login and the timeout matter only to ODBC; a SQLite target is opened by its path alone.
  if (target.backend == Backend::kSqlite) return sqlite::OpenSession(target.address);
  return odbc::OpenSession(target.address, user, password, connect_timeout);
}

}  // namespace pindrel::platform::db
