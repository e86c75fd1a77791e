/*
 * Prepares one SQL text through ODBC and runs it as often as asked, turning each run into fully
 * fetched result sets. The constructor prepares the statement and keeps the parameter count and
 * the first result's columns, which Execute uses later to check the values and to avoid describing
 * the columns again. Execute sets the time-out, binds, runs, then walks the results, with
 * ReadResult reading each. A guard object returns the handle to a state in which it can be
 * executed again.
 */
#include "platform/db/odbc/odbc_statement.h"

#include <sqlext.h>

#include "platform/db/odbc/bound_parameters.h"
#include "platform/db/odbc/column_value.h"
#include "platform/db/odbc/diagnostics.h"
#include "platform/db/odbc/wide_text.h"
#include "platform/error.h"

namespace pindrel::platform::db::odbc {
namespace {

// Closes the cursor and drops the parameter bindings when an execution ends, however it ends.
class ExecutionEnd {
 public:
  // Return codes are ignored because this may run while an exception unwinds. Both calls leave the
  // statement prepared; an open cursor would make the next SQLExecute fail.
  explicit ExecutionEnd(SQLHSTMT statement) : statement_(statement) {}
  ~ExecutionEnd() {
    SQLFreeStmt(statement_, SQL_CLOSE);
    SQLFreeStmt(statement_, SQL_RESET_PARAMS);
  }
  ExecutionEnd(const ExecutionEnd&) = delete;
  ExecutionEnd& operator=(const ExecutionEnd&) = delete;

 private:
  SQLHSTMT statement_;
};

}  // namespace

// The time-out is set before SQLPrepareW so that it covers preparing too. The text length goes in
// as UTF-16 units, not bytes. A statement without a result set, such as an UPDATE, reports 0
// columns and leaves first_columns_ empty.
OdbcStatement::OdbcStatement(SQLHDBC dbc, const std::string& sql, Dialect dialect, int32_t timeout)
    : statement_(SQL_HANDLE_STMT, dbc, dberr::kStatement), dialect_(dialect) {
  SQLHSTMT h = statement_.Get();
  SetTimeout(timeout);
  std::u16string wide = ToWide(sql);
  Check(SQLPrepareW(h, reinterpret_cast<SQLWCHAR*>(wide.data()),
                    static_cast<SQLINTEGER>(wide.size())),
        SQL_HANDLE_STMT, h, dberr::kStatement, "SQLPrepare");
  Check(SQLNumParams(h, &parameter_count_), SQL_HANDLE_STMT, h, dberr::kStatement, "SQLNumParams");
  SQLSMALLINT columns = 0;
  Check(SQLNumResultCols(h, &columns), SQL_HANDLE_STMT, h, dberr::kStatement, "SQLNumResultCols");
  if (columns > 0) first_columns_ = DescribeColumns(h, columns);
}

std::vector<ResultSet> OdbcStatement::Execute(const std::vector<Variant>& params, int32_t timeout) {
  SQLHSTMT h = statement_.Get();
  SetTimeout(timeout);
  if (params.size() != static_cast<size_t>(parameter_count_)) {
    Raise(dberr::kParameterMissing, kErrorSource,
          "[07002] the statement has " + std::to_string(parameter_count_) + " parameters, " +
              std::to_string(params.size()) + " values were given");
  }
  // Created before binding, so a bind that fails halfway is undone as well.
  ExecutionEnd end(h);
  const BoundParameters bound(h, params, dialect_);
  const SQLRETURN rc = SQLExecute(h);
  // SQL_NO_DATA: a searched UPDATE or DELETE that matched no row.
  if (rc != SQL_NO_DATA) Check(rc, SQL_HANDLE_STMT, h, dberr::kStatement, "SQLExecute");

  // A batch of an UPDATE and a SELECT gives two entries, one with a row count and one with rows.
  // The kept columns describe the first result only, so later ones are described afresh.
  std::vector<ResultSet> results;
  results.push_back(ReadResult(first_columns_.empty() ? nullptr : &first_columns_));
  for (;;) {
    const SQLRETURN more = SQLMoreResults(h);
    if (more == SQL_NO_DATA) break;
    Check(more, SQL_HANDLE_STMT, h, dberr::kStatement, "SQLMoreResults");
    results.push_back(ReadResult(nullptr));
  }
  return results;
}

void OdbcStatement::SetTimeout(int32_t timeout) {
  const auto seconds = static_cast<SQLULEN>(timeout);
  if (seconds == timeout_) return;
  SQLHSTMT h = statement_.Get();
  Check(SQLSetStmtAttrW(h, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(seconds), 0),
        SQL_HANDLE_STMT, h, dberr::kStatement, "SQLSetStmtAttr");
  // Stored only after the driver accepted it, so a refused value is tried again next time.
  timeout_ = seconds;
}

ResultSet OdbcStatement::ReadResult(const std::vector<ResultColumn>* described) {
  SQLHSTMT h = statement_.Get();
  ResultSet result;
  SQLSMALLINT count = 0;
  Check(SQLNumResultCols(h, &count), SQL_HANDLE_STMT, h, dberr::kStatement, "SQLNumResultCols");
  // No columns means no row set to fetch, just a count.
  if (count == 0) {
    SQLLEN affected = -1;
    Check(SQLRowCount(h, &affected), SQL_HANDLE_STMT, h, dberr::kStatement, "SQLRowCount");
    result.rows_affected = affected;
    return result;
  }
  // Declared outside the block because `described` may point to it until the rows are read. The
  // kept description is used only while the column count agrees: 3 columns kept against 4 now
  // leads to a new one.
  std::vector<ResultColumn> fresh;
  if (described == nullptr || described->size() != static_cast<size_t>(count)) {
    fresh = DescribeColumns(h, count);
    described = &fresh;
  }
  for (const ResultColumn& c : *described) result.columns.push_back(c.info);
  for (;;) {
    const SQLRETURN rc = SQLFetch(h);
    if (rc == SQL_NO_DATA) break;
    Check(rc, SQL_HANDLE_STMT, h, dberr::kStatement, "SQLFetch");
    std::vector<Variant>& row = result.rows.emplace_back();
    row.reserve(described->size());
    for (size_t i = 0; i < described->size(); ++i) {
      // ODBC numbers columns from 1, the vector from 0.
      row.push_back(ReadColumnValue(h, static_cast<SQLUSMALLINT>(i + 1), (*described)[i].kind));
    }
  }
  return result;
}

}  // namespace pindrel::platform::db::odbc
