#include "platform/db/odbc/odbc_connection.h"

#include <sqlext.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/db/connection_string.h"
#include "platform/db/odbc/connection_string.h"
#include "platform/db/odbc/diagnostics.h"
#include "platform/db/odbc/wide_text.h"
#include "platform/error.h"

namespace pindrel::platform::db::odbc {
namespace {

// The process's one ODBC environment, made on first use and never freed, so that it outlives
// every connection, an abandoned one included. Environments made at once on several threads
// race inside the driver manager, which formats locale names into shared buffers while it
// makes one; connections made on any thread under one environment are safe.
SQLHENV Environment() {
  static OdbcHandle* const environment = [] {
    OdbcHandle env(SQL_HANDLE_ENV, SQL_NULL_HANDLE, dberr::kOpenFailed);
    Check(SQLSetEnvAttr(env.Get(), SQL_ATTR_ODBC_VERSION,
                        reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
          SQL_HANDLE_ENV, env.Get(), dberr::kOpenFailed, "SQLSetEnvAttr");
    return new OdbcHandle(std::move(env));
  }();
  return environment->Get();
}

}  // namespace

OdbcConnection::OdbcConnection(const std::string& connection_string, const std::string& password,
                               int32_t login_timeout)
    : dbc_(SQL_HANDLE_DBC, Environment(), dberr::kOpenFailed) {
  Check(SQLSetConnectAttrW(dbc_.Get(), SQL_ATTR_LOGIN_TIMEOUT,
                           reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(login_timeout)), 0),
        SQL_HANDLE_DBC, dbc_.Get(), dberr::kOpenFailed, "SQLSetConnectAttr");

  std::u16string wide = ToWide(connection_string);
  const SQLRETURN rc = SQLDriverConnectW(
      dbc_.Get(), nullptr, reinterpret_cast<SQLWCHAR*>(wide.data()),
      static_cast<SQLSMALLINT>(wide.size()), nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) {
    // A driver may echo the connection string; the password must not reach the message.
    std::vector<std::string> secrets;
    if (!password.empty()) secrets = {ConnectionStringValue(password), password};
    Failure failure = ReadFailure(SQL_HANDLE_DBC, dbc_.Get(), "SQLDriverConnectW", secrets);
    if (IsTimeout(failure.cause) ||
        failure.description.find("timeout expired") != std::string::npos) {
      // psqlODBC reports its login time-out as 08001 "timeout expired".
      failure.description += " (no answer within the connect time-out of " +
                             std::to_string(login_timeout) + " s, PINDREL_DB_CONNECT_TIMEOUT)";
    }
    Raise(dberr::kOpenFailed, kErrorSource, std::move(failure.description),
          std::move(failure.cause));
  }
}

OdbcConnection::~OdbcConnection() { SQLDisconnect(dbc_.Get()); }

void OdbcConnection::SetAutocommit(bool on) {
  const SQLULEN value = on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
  Check(SQLSetConnectAttrW(dbc_.Get(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(value), 0),
        SQL_HANDLE_DBC, dbc_.Get(), dberr::kOpenFailed, "SQLSetConnectAttr");
}

void OdbcConnection::EndTransaction(bool commit) {
  Check(SQLEndTran(SQL_HANDLE_DBC, dbc_.Get(), commit ? SQL_COMMIT : SQL_ROLLBACK), SQL_HANDLE_DBC,
        dbc_.Get(), dberr::kOpenFailed, "SQLEndTran");
}

bool OdbcConnection::IsDead() const noexcept {
  SQLUINTEGER dead = SQL_CD_FALSE;
  const SQLRETURN rc = SQLGetConnectAttrW(dbc_.Get(), SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr);
  // A driver without the attribute cannot tell; the next statement will.
  return SQL_SUCCEEDED(rc) && dead == SQL_CD_TRUE;
}

std::string OdbcConnection::DbmsName() const {
  SQLWCHAR name[128] = {};
  SQLSMALLINT length = 0;
  Check(SQLGetInfoW(dbc_.Get(), SQL_DBMS_NAME, name, sizeof(name), &length), SQL_HANDLE_DBC,
        dbc_.Get(), dberr::kOpenFailed, "SQLGetInfo");
  const size_t chars = std::min<size_t>(static_cast<size_t>(length) / sizeof(SQLWCHAR), 127);
  return FromWide(std::u16string_view(reinterpret_cast<const char16_t*>(name), chars));
}

}  // namespace pindrel::platform::db::odbc
