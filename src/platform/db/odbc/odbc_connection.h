// One connected ODBC connection handle, under the process's one ODBC environment.
#pragma once

#include <sql.h>

#include <string>

#include "platform/db/odbc/odbc_handle.h"

namespace pindrel::platform::db::odbc {

class OdbcConnection {
 public:
  // Connects with the full ODBC string through SQLDriverConnectW, giving up after
  // `login_timeout` seconds (0: no limit). A failure raises dberr::kOpenFailed with the
  // driver's diagnostics, in which `password` (also in its braced form) is replaced by "***".
  OdbcConnection(const std::string& connection_string, const std::string& password,
                 int32_t login_timeout);
  // Disconnects; the server rolls back a transaction that is still open.
  ~OdbcConnection();
  OdbcConnection(const OdbcConnection&) = delete;
  OdbcConnection& operator=(const OdbcConnection&) = delete;

  SQLHDBC Handle() const noexcept { return dbc_.Get(); }

  // Switches autocommit; raises dberr::kOpenFailed (LinkLostError for a lost link).
  void SetAutocommit(bool on);
  // Commits or rolls back the open transaction; raises like SetAutocommit.
  void EndTransaction(bool commit);
  // True when the driver knows the link is gone (no round trip to the server).
  bool IsDead() const noexcept;
  // SQLGetInfo(SQL_DBMS_NAME): "PostgreSQL", "Microsoft SQL Server", ...
  std::string DbmsName() const;

 private:
  OdbcHandle dbc_;
};

}  // namespace pindrel::platform::db::odbc
