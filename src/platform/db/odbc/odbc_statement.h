// One prepared statement of a session.
#pragma once

#include <sql.h>

#include <string>
#include <vector>

#include "platform/db/odbc/odbc_handle.h"
#include "platform/db/odbc/result_column.h"
#include "platform/db/session.h"

namespace pindrel::platform::db::odbc {

class OdbcStatement {
 public:
  // Allocates a statement on `dbc` and prepares `sql`; describes its first result right
  // away, while the driver still knows the base tables. Raises dberr::kStatement.
  // Preparing waits for locks like running does, so it is bounded by `timeout` seconds too.
  OdbcStatement(SQLHDBC dbc, const std::string& sql, Dialect dialect, int32_t timeout);

  // Runs the statement with `params` bound in order and returns every result, fully
  // fetched; the cursor is closed afterwards, also when a step fails. A wrong number of
  // values raises dberr::kParameterMissing; other failures as the diagnostics say. The run
  // may take `timeout` seconds (0: no limit).
  std::vector<ResultSet> Execute(const std::vector<Variant>& params, int32_t timeout);

 private:
  // Reads the statement's current result; `described` are its columns when known.
  ResultSet ReadResult(const std::vector<ResultColumn>* described);
  // Sets SQL_ATTR_QUERY_TIMEOUT when it changes.
  void SetTimeout(int32_t timeout);

  OdbcHandle statement_;
  Dialect dialect_;
  SQLSMALLINT parameter_count_ = 0;
  std::vector<ResultColumn> first_columns_;
  SQLULEN timeout_ = 0;  // SQL_ATTR_QUERY_TIMEOUT as last set; the driver starts at 0
};

}  // namespace pindrel::platform::db::odbc
