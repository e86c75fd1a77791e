/*
 * Hands a list of values to the ODBC driver as typed input buffers for one execution of a prepared
 * statement. The constructor walks the list, and Bind turns each value into a Binding whose fields
 * go to a single SQLBindParameter call. The driver keeps the addresses and reads them at
 * execution, so the slots, and for bytes the caller's own values, must stay alive and unmoved
 * until then.
 */
#include "platform/db/odbc/bound_parameters.h"

#include <sqlext.h>

#include <algorithm>

#include "platform/db/odbc/column_value.h"
#include "platform/db/odbc/diagnostics.h"
#include "platform/db/odbc/wide_text.h"

namespace pindrel::platform::db::odbc {
namespace {

// Beyond these sizes SQL Server wants the (max) types, which the long types select.
constexpr size_t kMaxWideChars = 4000;

// The SQLBindParameter arguments that depend on the value's kind. For text, column_size counts
// UTF-16 units while buffer_length counts bytes.
struct Binding {
  SQLSMALLINT c_type;
  SQLSMALLINT sql_type;
  SQLULEN column_size;
  SQLPOINTER data;
  SQLLEN buffer_length;
};

// A non-null address for zero-length values: drivers reject a null data pointer.
unsigned char empty_value = 0;

}  // namespace

BoundParameters::BoundParameters(SQLHSTMT statement, const std::vector<Variant>& params,
                                 Dialect dialect)
    : slots_(params.size()) {
  // slots_ already has its full size here, so binding a later value cannot move a slot whose
  // address the driver holds. ODBC numbers markers from 1, hence i + 1.
  for (size_t i = 0; i < params.size(); ++i) {
    Bind(statement, static_cast<SQLUSMALLINT>(i + 1), params[i], slots_[i], dialect);
  }
}

void BoundParameters::Bind(SQLHSTMT statement, SQLUSMALLINT index, const Variant& value, Slot& slot,
                           Dialect dialect) {
  // 0 means no override: each number then keeps the SQL type of its own kind.
  const SQLSMALLINT number_type = dialect == Dialect::kPostgres ? SQL_VARCHAR : 0;
  auto numeric = [&](SQLSMALLINT c_type, SQLSMALLINT sql_type, void* data) {
    return Binding{c_type, number_type != 0 ? number_type : sql_type, 0, data, 0};
  };
  Binding b{};
  switch (value.GetKind()) {
    case Variant::Kind::kEmpty:
    case Variant::Kind::kNull:
      slot.indicator = SQL_NULL_DATA;
      b = {SQL_C_CHAR, SQL_VARCHAR, 1, &empty_value, 0};
      break;
    case Variant::Kind::kBool:
      slot.number.bit = value == Variant(true) ? 1 : 0;
      b = numeric(SQL_C_BIT, SQL_BIT, &slot.number.bit);
      break;
    case Variant::Kind::kInt16:
      slot.number.int16 = static_cast<int16_t>(value.ToDouble());
      b = numeric(SQL_C_SSHORT, SQL_SMALLINT, &slot.number.int16);
      break;
    case Variant::Kind::kInt32:
      slot.number.int32 = static_cast<int32_t>(value.ToDouble());
      b = numeric(SQL_C_SLONG, SQL_INTEGER, &slot.number.int32);
      break;
    case Variant::Kind::kInt64:
      slot.number.int64 = value.ExactInteger().value_or(0);
      b = numeric(SQL_C_SBIGINT, SQL_BIGINT, &slot.number.int64);
      break;
    case Variant::Kind::kDouble:
      slot.number.real = value.ToDouble();
      b = numeric(SQL_C_DOUBLE, SQL_DOUBLE, &slot.number.real);
      break;
    case Variant::Kind::kText: {
      slot.text = ToWide(value.Text());
      // The length in bytes, not a terminator, ends the text: "abc" gives indicator 6 and column
      // size 3, and 4001 units select SQL_WLONGVARCHAR. Empty text gives indicator 0 but column
      // size 1.
      slot.indicator = static_cast<SQLLEN>(slot.text.size() * sizeof(char16_t));
      const size_t chars = std::max<size_t>(slot.text.size(), 1);
      b = {SQL_C_WCHAR,
           chars > kMaxWideChars ? SQLSMALLINT{SQL_WLONGVARCHAR} : SQLSMALLINT{SQL_WVARCHAR}, chars,
           slot.text.empty() ? static_cast<SQLPOINTER>(&empty_value) : slot.text.data(),
           slot.indicator};
      break;
    }
    case Variant::Kind::kBytes: {
      const Bytes& bytes = value.GetBytes();
      slot.indicator = static_cast<SQLLEN>(bytes.size());
      // Bytes are bound in place, without a copy. The const_cast only satisfies the signature: the
      // driver reads an input parameter and does not write to it.
      b = {SQL_C_BINARY, SQL_LONGVARBINARY, std::max<SQLULEN>(bytes.size(), 1),
           bytes.empty() ? &empty_value : const_cast<uint8_t*>(bytes.data()), slot.indicator};
      break;
    }
  }
  Check(SQLBindParameter(statement, index, SQL_PARAM_INPUT, b.c_type, b.sql_type, b.column_size, 0,
                         b.data, b.buffer_length, &slot.indicator),
        SQL_HANDLE_STMT, statement, dberr::kStatement, "SQLBindParameter");
}

}  // namespace pindrel::platform::db::odbc
