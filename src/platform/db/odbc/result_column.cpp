/*
 * Turns the driver's description of a result into ResultColumn entries. DescribeColumns asks for
 * each column's name, SQL type, size and nullability, then for its base table and column through
 * TextAttribute. Two separate mappings take the SQL type: DataTypeOf gives the type reported to
 * callers, ValueKindOf the form values are fetched in. A type added to one usually needs a look at
 * the other, since both fall back to text.
 */
#include "platform/db/odbc/result_column.h"

#include <sqlext.h>

#include <limits>
#include <string>

#include "platform/db/odbc/diagnostics.h"
#include "platform/db/odbc/wide_text.h"

namespace pindrel::platform::db::odbc {
namespace {

// SQLColAttributeW counts in bytes, both for the buffer size and for the returned length: "orders"
// comes back as 12, which makes 6 units. The cap of 255 matters because ODBC reports the full
// length even when the text was cut to fit the buffer with its terminator.
std::string TextAttribute(SQLHSTMT statement, SQLUSMALLINT column, SQLUSMALLINT field) {
  char16_t buffer[256] = {};
  SQLSMALLINT length = 0;
  Check(SQLColAttributeW(statement, column, field, buffer, sizeof(buffer), &length, nullptr),
        SQL_HANDLE_STMT, statement, dberr::kStatement, "SQLColAttribute");
  const size_t chars = std::min<size_t>(static_cast<size_t>(length) / sizeof(char16_t), 255);
  return FromWide(std::u16string_view(buffer, chars));
}

}  // namespace

DataType DataTypeOf(SQLSMALLINT sql_type) {
  switch (sql_type) {
    case SQL_CHAR:
      return DataType::kChar;
    case SQL_VARCHAR:
      return DataType::kVarChar;
    case SQL_LONGVARCHAR:
      return DataType::kLongVarChar;
    case SQL_WCHAR:
      return DataType::kWChar;
    case SQL_WVARCHAR:
      return DataType::kVarWChar;
    case SQL_WLONGVARCHAR:
      return DataType::kLongVarWChar;
    case SQL_BIT:
      return DataType::kBoolean;
    case SQL_TINYINT:
      return DataType::kTinyInt;
    case SQL_SMALLINT:
      return DataType::kSmallInt;
    case SQL_INTEGER:
      return DataType::kInteger;
    case SQL_BIGINT:
      return DataType::kBigInt;
    case SQL_REAL:
      return DataType::kSingle;
    case SQL_FLOAT:
    case SQL_DOUBLE:
      return DataType::kDouble;
    case SQL_DECIMAL:
    case SQL_NUMERIC:
      return DataType::kNumeric;
    case SQL_TYPE_DATE:
      return DataType::kDBDate;
    case SQL_TYPE_TIME:
      return DataType::kDBTime;
    case SQL_TYPE_TIMESTAMP:
      return DataType::kDBTimeStamp;
    case SQL_BINARY:
      return DataType::kBinary;
    case SQL_VARBINARY:
      return DataType::kVarBinary;
    case SQL_LONGVARBINARY:
      return DataType::kLongVarBinary;
    default:
      return DataType::kVarWChar;
  }
}

// Coarser than DataTypeOf: SQL_REAL is reported as kSingle yet fetched as a double, which holds
// every float exactly, and dates and times are fetched as text.
ValueKind ValueKindOf(SQLSMALLINT sql_type) {
  switch (sql_type) {
    case SQL_BIT:
      return ValueKind::kBool;
    // Sixteen bits hold a tiny integer whether the server's is signed (-128 to 127) or unsigned (0
    // to 255).
    case SQL_TINYINT:
    case SQL_SMALLINT:
      return ValueKind::kInt16;
    case SQL_INTEGER:
      return ValueKind::kInt32;
    case SQL_BIGINT:
      return ValueKind::kInt64;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
      return ValueKind::kDouble;
    case SQL_DECIMAL:
    case SQL_NUMERIC:
      return ValueKind::kDecimal;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
      return ValueKind::kBytes;
    default:
      return ValueKind::kText;
  }
}

std::vector<ResultColumn> DescribeColumns(SQLHSTMT statement, SQLSMALLINT count) {
  std::vector<ResultColumn> columns;
  columns.reserve(static_cast<size_t>(count));
  for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(count); ++i) {
    char16_t name[256] = {};
    SQLSMALLINT name_length = 0;
    SQLSMALLINT sql_type = 0;
    SQLULEN size = 0;
    SQLSMALLINT digits = 0;
    SQLSMALLINT nullable = SQL_NULLABLE_UNKNOWN;
    // Unlike SQLColAttributeW, this call counts the name buffer and the returned length in
    // characters, hence 256 and no division below.
    Check(SQLDescribeColW(statement, i, reinterpret_cast<SQLWCHAR*>(name), 256, &name_length,
                          &sql_type, &size, &digits, &nullable),
          SQL_HANDLE_STMT, statement, dberr::kStatement, "SQLDescribeCol");
    ResultColumn c;
    c.info.name = FromWide(std::u16string_view(name, std::min<size_t>(name_length, 255)));
    c.info.base_table = TextAttribute(statement, i, SQL_DESC_BASE_TABLE_NAME);
    c.info.base_column = TextAttribute(statement, i, SQL_DESC_BASE_COLUMN_NAME);
    c.info.type = DataTypeOf(sql_type);
    // The driver's size is unsigned and may exceed int32_t: 4294967295 becomes 2147483647 instead
    // of wrapping to -1.
    c.info.defined_size =
        static_cast<int32_t>(std::min<SQLULEN>(size, std::numeric_limits<int32_t>::max()));
    // A driver that cannot tell (SQL_NULLABLE_UNKNOWN) counts as nullable.
    c.info.nullable = nullable != SQL_NO_NULLS;
    c.kind = ValueKindOf(sql_type);
    columns.push_back(std::move(c));
  }
  return columns;
}

}  // namespace pindrel::platform::db::odbc
