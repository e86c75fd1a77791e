// One prepared SQLite statement, owned from the moment it exists. Internal to the SQLite
// backend.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/session.h"

namespace pindrel::platform::db::sqlite {

struct StatementDeleter {
  void operator()(sqlite3_stmt* stmt) const noexcept { sqlite3_finalize(stmt); }
};
using StatementHandle = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// Raises platform::Error for the last failure on `db`: `what` names the step, the text
// carries SQLite's message; constraint failures get dberr::kConstraint.
[[noreturn]] void RaiseSqlite(sqlite3* db, int rc, std::string_view what);

// The object-model type of a column declared as `declared` (INTEGER, VARCHAR(20), BLOB...).
DataType TypeFromDeclared(std::string_view declared);

class Statement {
 public:
  // Prepares the first statement of `sql`; `tail` receives the rest of the text. Returns
  // nullptr when the text holds only blanks or comments. Raises on a prepare error.
  static std::unique_ptr<Statement> Prepare(sqlite3* db, std::string_view sql,
                                            std::string_view& tail);

  // Takes ownership of a prepared handle; use Prepare.
  Statement(sqlite3* db, StatementHandle handle);

  // Number of ? placeholders.
  int ParameterCount() const;

  // Binds params[first .. first + ParameterCount()), runs to completion and returns the
  // materialised result; the statement is reset and its bindings cleared afterwards.
  ResultSet Run(const std::vector<Variant>& params, size_t first);

 private:
  void Bind(const std::vector<Variant>& params, size_t first);
  std::vector<ColumnInfo> Columns() const;
  Variant ReadValue(int column, DataType type) const;

  sqlite3* db_;
  StatementHandle handle_;
  std::vector<ColumnInfo> columns_;
  int columns_prepares_ = 0;  // the statement's re-prepare count when columns_ was read
};

}  // namespace pindrel::platform::db::sqlite
