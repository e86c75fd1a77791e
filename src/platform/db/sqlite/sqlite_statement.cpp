/*
 * Carries one SQLite statement from text to a materialised result. Prepare compiles the first
 * statement of a text and hands back the remainder, so a caller can loop until the text is used
 * up; Run binds a slice of the values, steps through the rows and leaves the statement ready for
 * its next run. Each result column's declared type is mapped to a DataType when the columns are
 * read, and that type later decides how stored integers are returned. SQLite failures are raised
 * with the connection's current message, so RaiseSqlite has to come before another call on that
 * connection.
 */
#include "platform/db/sqlite/sqlite_statement.h"

#include <limits>

#include "platform/convert.h"
#include "platform/db/errors.h"

namespace pindrel::platform::db::sqlite {

namespace {

bool Contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// The number inside the first pair of parentheses of a declared type ("VARCHAR(20)" -> 20).
int32_t DeclaredSize(std::string_view declared) {
  size_t open = declared.find('(');
  if (open == std::string_view::npos) return 0;
  return static_cast<int32_t>(LeadingNumber(declared.substr(open + 1)));
}

// The integer as the narrowest of the variant kinds the column type suggests.
Variant IntegerValue(int64_t v, DataType type) {
  // The value's size can override the column type, so one column may yield different kinds from
  // row to row: 40000 in a SMALLINT column does not fit 16 bits and comes back as 32, and
  // 3000000000 in an INTEGER column stays 64 bits wide. A BIGINT column skips both narrowing
  // steps.
  if (type == DataType::kBoolean) return Variant(v != 0);
  if (type == DataType::kDouble || type == DataType::kSingle) {
    return Variant(static_cast<double>(v));
  }
  if (type == DataType::kSmallInt || type == DataType::kTinyInt) {
    if (v >= std::numeric_limits<int16_t>::min() && v <= std::numeric_limits<int16_t>::max()) {
      return Variant(static_cast<int16_t>(v));
    }
  }
  if (type != DataType::kBigInt && v >= std::numeric_limits<int32_t>::min() &&
      v <= std::numeric_limits<int32_t>::max()) {
    return Variant(static_cast<int32_t>(v));
  }
  return Variant(v);
}

const char* OrEmpty(const char* s) { return s ? s : ""; }

}  // namespace

void RaiseSqlite(sqlite3* db, int rc, std::string_view what) {
  // Sessions switch extended result codes on, so `rc` is already the exact code.
  NativeCause cause = NativeCause::Sqlite(rc);
  int32_t number = IsConstraintViolation(cause) ? dberr::kConstraint : dberr::kStatement;
  std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  RaiseDb(number, std::string(what) + " failed: " + message, std::move(cause));
}

DataType TypeFromDeclared(std::string_view declared) {
  std::string t = UpperCase(declared);
  if (t.empty()) return DataType::kVarWChar;
  // The order of the tests matters, since they look for substrings: BIGINT, SMALLINT and TINYINT
  // all contain INT and would end as kInteger if the plain test came first.
  if (Contains(t, "BIGINT")) return DataType::kBigInt;
  if (Contains(t, "SMALLINT")) return DataType::kSmallInt;
  if (Contains(t, "TINYINT")) return DataType::kTinyInt;
  if (Contains(t, "BOOL") || t == "BIT") return DataType::kBoolean;
  if (Contains(t, "INT")) return DataType::kInteger;
  if (Contains(t, "CHAR") || Contains(t, "CLOB") || Contains(t, "TEXT")) {
    // VARCHAR(20) holds both CHAR and VAR and becomes kVarWChar, NCHAR(5) becomes kWChar, and TEXT
    // or CLOB falls through to the long type.
    if (Contains(t, "VAR")) return DataType::kVarWChar;
    if (Contains(t, "CHAR")) return DataType::kWChar;
    return DataType::kLongVarWChar;
  }
  // Tested before BINARY, which it contains.
  if (Contains(t, "VARBINARY")) return DataType::kVarBinary;
  if (Contains(t, "BLOB") || Contains(t, "BINARY") || Contains(t, "BYTEA") ||
      Contains(t, "IMAGE")) {
    return DataType::kLongVarBinary;
  }
  if (Contains(t, "REAL") || Contains(t, "FLOA") || Contains(t, "DOUB")) return DataType::kDouble;
  // DATETIME contains DATE and TIME, and TIMESTAMP contains TIME, so the combined types go before
  // the single ones.
  if (Contains(t, "DATETIME") || Contains(t, "TIMESTAMP")) return DataType::kDBTimeStamp;
  if (Contains(t, "DATE")) return DataType::kDBDate;
  if (Contains(t, "TIME")) return DataType::kDBTime;
  if (Contains(t, "MONEY")) return DataType::kCurrency;
  if (Contains(t, "DEC")) return DataType::kDecimal;
  return DataType::kNumeric;
}

// Columns() reads db_ and handle_, so columns_ has to stay declared after both in the class:
// members are initialised in that order.
Statement::Statement(sqlite3* db, StatementHandle handle)
    : db_(db), handle_(std::move(handle)), columns_(Columns()) {}

std::unique_ptr<Statement> Statement::Prepare(sqlite3* db, std::string_view sql,
                                              std::string_view& tail) {
  sqlite3_stmt* raw = nullptr;
  const char* rest = nullptr;
  // The length is passed because a string_view need not end in a null character.
  int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, &rest);
  StatementHandle handle(raw);
  if (rc != SQLITE_OK) RaiseSqlite(db, rc, "Preparing the statement \"" + std::string(sql) + "\"");
  // The tail is a view into the caller's text, which must outlive it. It is set before the null
  // return below, so a loop moves on past blanks and comments too.
  tail = sql.substr(static_cast<size_t>(rest - sql.data()));
  if (!handle) return nullptr;
  return std::make_unique<Statement>(db, std::move(handle));
}

int Statement::ParameterCount() const { return sqlite3_bind_parameter_count(handle_.get()); }

std::vector<ColumnInfo> Statement::Columns() const {
  sqlite3_stmt* stmt = handle_.get();
  std::vector<ColumnInfo> columns;
  int n = sqlite3_column_count(stmt);
  for (int i = 0; i < n; ++i) {
    ColumnInfo c;
    c.name = OrEmpty(sqlite3_column_name(stmt, i));
    c.base_table = OrEmpty(sqlite3_column_table_name(stmt, i));
    c.base_column = OrEmpty(sqlite3_column_origin_name(stmt, i));
    // SQLite gives null for a column without a declared type, such as an expression, and a
    // string_view must not be built from null.
    std::string_view declared = OrEmpty(sqlite3_column_decltype(stmt, i));
    c.type = TypeFromDeclared(declared);
    c.defined_size = DeclaredSize(declared);
    if (!c.base_table.empty()) {
      int not_null = 0;
      if (sqlite3_table_column_metadata(db_, sqlite3_column_database_name(stmt, i),
                                        c.base_table.c_str(), c.base_column.c_str(), nullptr,
                                        nullptr, &not_null, nullptr, nullptr) == SQLITE_OK) {
        c.nullable = not_null == 0;
      }
    } else if (declared.empty()) {
      // An expression: its type is only known from the values; count(*) and friends are
      // whole numbers far more often than anything else.
      c.type = DataType::kInteger;
      c.nullable = true;
    }
    columns.push_back(std::move(c));
  }
  return columns;
}

void Statement::Bind(const std::vector<Variant>& params, size_t first) {
  sqlite3_stmt* stmt = handle_.get();
  int count = ParameterCount();
  for (int i = 0; i < count; ++i) {
    // There is no range check here: the caller must have made sure that `params` reaches first +
    // ParameterCount().
    const Variant& v = params[first + static_cast<size_t>(i)];
    // SQLite numbers placeholders from 1. With `first` 2, placeholder 1 takes params[2] and
    // placeholder 2 takes params[3].
    int index = i + 1;
    int rc = SQLITE_OK;
    switch (v.GetKind()) {
      case Variant::Kind::kEmpty:
      case Variant::Kind::kNull:
        rc = sqlite3_bind_null(stmt, index);
        break;
      case Variant::Kind::kBool:
        rc = sqlite3_bind_int(stmt, index, v.ToDouble() != 0 ? 1 : 0);
        break;
      case Variant::Kind::kInt16:
      case Variant::Kind::kInt32:
      case Variant::Kind::kInt64:
        rc = sqlite3_bind_int64(stmt, index, *v.ExactInteger());
        break;
      case Variant::Kind::kDouble:
        rc = sqlite3_bind_double(stmt, index, v.ToDouble());
        break;
      case Variant::Kind::kText:
        // SQLITE_TRANSIENT makes SQLite copy the text during the call, so the binding does not
        // depend on how long the variant lives.
        rc = sqlite3_bind_text(stmt, index, v.Text().data(), static_cast<int>(v.Text().size()),
                               SQLITE_TRANSIENT);
        break;
      case Variant::Kind::kBytes:
        // A null data pointer would bind NULL; an empty byte array stays a 0-byte blob.
        rc = v.GetBytes().empty()
                 ? sqlite3_bind_zeroblob(stmt, index, 0)
                 : sqlite3_bind_blob(stmt, index, v.GetBytes().data(),
                                     static_cast<int>(v.GetBytes().size()), SQLITE_TRANSIENT);
        break;
    }
    if (rc != SQLITE_OK) RaiseSqlite(db_, rc, "Binding value " + std::to_string(index));
  }
}

Variant Statement::ReadValue(int column, DataType type) const {
  sqlite3_stmt* stmt = handle_.get();
  // SQLite types each value, not the column, so the switch follows what this row really stores;
  // the column's type is consulted for integers alone.
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_NULL:
      return Variant::Null();
    case SQLITE_INTEGER:
      return IntegerValue(sqlite3_column_int64(stmt, column), type);
    case SQLITE_FLOAT:
      return Variant(sqlite3_column_double(stmt, column));
    case SQLITE_BLOB: {
      // SQLite returns null for a blob of zero bytes, which becomes an empty byte array and not
      // Null. The bytes are copied because the next step invalidates the pointer.
      const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(stmt, column));
      int size = sqlite3_column_bytes(stmt, column);
      return Variant(data ? Bytes(data, data + size) : Bytes{});
    }
    default: {
      // The text is fetched before its size, because fetching may convert the value and the byte
      // count must describe the converted form.
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
      int size = sqlite3_column_bytes(stmt, column);
      return Variant(std::string(text ? text : "", static_cast<size_t>(size)));
    }
  }
}

ResultSet Statement::Run(const std::vector<Variant>& params, size_t first) {
  sqlite3_stmt* stmt = handle_.get();
  // Whatever happens below, the statement goes back to the cache reset and unbound.
  struct ResetOnExit {
    sqlite3_stmt* stmt;
    ~ResetOnExit() {
      sqlite3_reset(stmt);
      // A reset alone keeps the bound values, so they are cleared separately.
      sqlite3_clear_bindings(stmt);
    }
  } reset{stmt};

  Bind(params, first);
  int changes_before = sqlite3_total_changes(db_);
  int rc = sqlite3_step(stmt);
  // A schema change since the last run makes SQLite prepare the statement again within the
  // step, and its columns may have changed with it (SELECT * after a column was added).
  int prepares = sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_REPREPARE, 0);
  // The counter is read without resetting it, so a difference means a re-prepare since columns_
  // was last read. The refresh has to precede the copy into the result and the row loop, which
  // both rely on columns_.
  if (prepares != columns_prepares_) {
    columns_ = Columns();
    columns_prepares_ = prepares;
  }
  ResultSet result;
  result.columns = columns_;
  // The first step was already taken above, so the loop begins with its outcome and steps again
  // only after a row has been read.
  for (; rc != SQLITE_DONE; rc = sqlite3_step(stmt)) {
    if (rc != SQLITE_ROW)
      RaiseSqlite(db_, rc, "Running \"" + std::string(sqlite3_sql(stmt)) + "\"");
    std::vector<Variant> row;
    row.reserve(columns_.size());
    for (size_t i = 0; i < columns_.size(); ++i) {
      row.push_back(ReadValue(static_cast<int>(i), columns_[i].type));
    }
    result.rows.push_back(std::move(row));
  }
  // The difference of the connection's running totals counts this statement's changes, including
  // those made by triggers: 10 before and 13 after give 3. A CREATE TABLE gives 0, where
  // sqlite3_changes would still report the previous write.
  if (columns_.empty()) result.rows_affected = sqlite3_total_changes(db_) - changes_before;
  return result;
}

}  // namespace pindrel::platform::db::sqlite
