// Reading one column value of the current row.
#pragma once

#include <sql.h>

#include "platform/db/odbc/result_column.h"
#include "platform/variant.h"

namespace pindrel::platform::db::odbc {

// The value of column `column` (1-based) of the fetched row, read with SQLGetData in chunks
// so long text and binary values come whole: Null for SQL NULL, text as UTF-8, binary as
// bytes, numbers by kind; a decimal is Int64 when it is whole and fits, else Double.
// Raises dberr::kStatement (LinkLostError for a lost link).
Variant ReadColumnValue(SQLHSTMT statement, SQLUSMALLINT column, ValueKind kind);

}  // namespace pindrel::platform::db::odbc
