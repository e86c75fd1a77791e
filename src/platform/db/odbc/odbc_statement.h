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
  OdbcStatement(SQLHDBC dbc, const std::string& sql, Dialect dialect);

  // Runs the statement with `params` bound in order and returns every result, fully
  // fetched; the cursor is closed afterwards, also when a step fails. A wrong number of
  // values raises dberr::kParameterMissing; other failures as the diagnostics say.
  std::vector<ResultSet> Execute(const std::vector<Variant>& params);

 private:
  // Reads the statement's current result; `described` are its columns when known.
  ResultSet ReadResult(const std::vector<ResultColumn>* described);

  OdbcHandle statement_;
  Dialect dialect_;
  SQLSMALLINT parameter_count_ = 0;
  std::vector<ResultColumn> first_columns_;
};

}  // namespace pindrel::platform::db::odbc
