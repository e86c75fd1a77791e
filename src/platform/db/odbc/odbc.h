// The ODBC backend: sessions on any ODBC driver through unixODBC (PostgreSQL through
// "PostgreSQL Unicode", Microsoft SQL Server through FreeTDS or Microsoft's driver,
// DB2 through a configured data source).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/db/session.h"

namespace pindrel::platform::db::odbc {

// Connects with `odbc_connection_string` (a DSN, or DSN-less "DRIVER={...};..."), adding
// UID=`user` and PWD=`password` when they are not empty (braced where they need it).
// Text is exchanged as UTF-16 with the driver, so UTF-8 text round-trips whatever the locale.
// A failure raises platform::Error -2147467259 with "[SQLSTATE] driver text"; the password
// never appears in it. Statement errors of the session raise -2147217900, integrity
// violations (SQLSTATE class 23) -2147217873, and a lost link LinkLostError.
// A parameter whose type the server cannot infer from the statement alone ("? IS NULL" on
// PostgreSQL with server-side prepare) needs a CAST in the SQL text.
// The attempt gives up after `login_timeout` seconds (0: no limit; -1: the default of
// PINDREL_DB_CONNECT_TIMEOUT). Every call of the session is bounded by its command time-out
// (WithDeadline), also when the server or the link stops answering in the middle of it.
std::unique_ptr<Session> OpenSession(const std::string& odbc_connection_string,
                                     const std::string& user, const std::string& password,
                                     int32_t login_timeout = -1);

// The DSN-less ODBC string for an ADO-style "Server=S;Database=D[;...]" (keys in any letter
// case; "Data Source"/"Address" name the server, "Initial Catalog" the database):
// "DRIVER={<driver>};SERVER=S;DATABASE=D;" followed by the string's other attributes (its
// Provider, user and password dropped: the login is given to OpenSession) and then the text of
// PINDREL_ODBC_OPTIONS verbatim (for instance "PORT=5433;").
// The driver is PINDREL_ODBC_DRIVER, "FreeTDS" when unset: FreeTDS or Microsoft's driver for
// SQL Server, "PostgreSQL Unicode" for PostgreSQL.
std::string SqlServerModeConnectionString(std::string_view ado_string);

}  // namespace pindrel::platform::db::odbc
