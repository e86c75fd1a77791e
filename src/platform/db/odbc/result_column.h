// The columns of a result as the driver describes them, and how their values are read.
#pragma once

#include <sql.h>

#include <vector>

#include "platform/db/session.h"

namespace pindrel::platform::db::odbc {

// The C form a column's values are fetched in.
enum class ValueKind { kText, kBytes, kBool, kInt16, kInt32, kInt64, kDouble, kDecimal };

struct ResultColumn {
  ColumnInfo info;
  ValueKind kind = ValueKind::kText;
};

// ADO data type and value kind for an ODBC SQL type (SQL_WVARCHAR -> kVarWChar, kText ...);
// types without a closer match read as text.
DataType DataTypeOf(SQLSMALLINT sql_type);
ValueKind ValueKindOf(SQLSMALLINT sql_type);

// Describes the `count` columns of the statement's current result: name, base table and
// column, type, size and nullability. Raises dberr::kStatement.
std::vector<ResultColumn> DescribeColumns(SQLHSTMT statement, SQLSMALLINT count);

}  // namespace pindrel::platform::db::odbc
