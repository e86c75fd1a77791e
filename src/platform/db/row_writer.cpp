/*
 * Turns changes to recordset rows into parameterised INSERT, UPDATE and DELETE statements on one
 * base table. The constructor settles that table and the positions of its columns, and the write
 * methods walk those positions. Value and flag vectors are therefore indexed by recordset
 * position, not by position in the table. Update and Delete share one way of building the
 * condition that locates a row, and the key it relies on is fetched once and cached.
 */
#include "platform/db/row_writer.h"

#include <algorithm>
#include <limits>

#include "platform/convert.h"
#include "platform/db/dialect.h"
#include "platform/db/errors.h"

namespace pindrel::platform::db {

namespace {

bool IsWholeNumber(DataType t) {
  return t == DataType::kInteger || t == DataType::kBigInt || t == DataType::kSmallInt ||
         t == DataType::kTinyInt;
}

}  // namespace

// The columns are kept by reference, so the caller's vector must outlive the writer and keep its
// order: writable_ and key_ hold positions in it.
RowWriter::RowWriter(Connection& connection, const std::vector<ColumnInfo>& columns)
    : connection_(connection), columns_(columns), dialect_(connection.GetDialect()) {
  for (size_t i = 0; i < columns.size(); ++i) {
    const ColumnInfo& c = columns[i];
    // Expressions have no base table and stay out of writable_, so no statement writes them. With
    // id and name of one table around a computed column, writable_ becomes {0, 2}.
    if (c.base_table.empty()) continue;
    if (table_.empty()) table_ = c.base_table;
    if (!EqualsNoCase(table_, c.base_table)) {
      RaiseDb(dberr::kNotSupported,
              "The recordset cannot be updated: its columns come from more than one table (" +
                  table_ + ", " + c.base_table + ")");
    }
    writable_.push_back(i);
  }
  if (table_.empty()) {
    RaiseDb(dberr::kNotSupported,
            "The recordset cannot be updated: its columns come from no table");
  }
}

const std::vector<size_t>& RowWriter::Key() {
  // An empty key is cached as well, so a table without one is looked up just once.
  if (key_) return *key_;
  std::vector<size_t> key;
  for (const std::string& key_column : connection_.PrimaryKey(table_)) {
    // The size serves as the not-found mark, as no valid position can equal it.
    size_t found = columns_.size();
    for (size_t i : writable_) {
      if (EqualsNoCase(columns_[i].base_column, key_column)) found = i;
    }
    if (found == columns_.size()) {
      key.clear();  // a key column is not in the recordset: locate by all values
      break;
    }
    key.push_back(found);
  }
  return key_.emplace(std::move(key));
}

std::string RowWriter::Where(const std::vector<Variant>& original, std::vector<Variant>& params) {
  const std::vector<size_t>& key = Key();
  const std::vector<size_t>& locate = key.empty() ? writable_ : key;
  std::string where;
  for (size_t i : locate) {
    where += where.empty() ? " WHERE " : " AND ";
    where += Identifier(columns_[i].base_column, dialect_);
    // In SQL, "= NULL" matches no row, so a Null needs IS NULL and binds nothing. Key columns a
    // and b with originals 5 and Null give a = ? AND b IS NULL, and only 5 joins params.
    if (original[i].IsNull() || original[i].IsEmpty()) {
      where += " IS NULL";
    } else {
      where += " = ?";
      params.push_back(original[i]);
    }
  }
  return where;
}

void RowWriter::RequireOneRow(const std::vector<ResultSet>& results, const char* what) const {
  if (results.front().rows_affected == 0) {
    RaiseDb(dberr::kRowNotFound,
            std::string("The row to ") + what + " in " + table_ +
                " cannot be found; it was changed or deleted since it was read");
  }
}

void RowWriter::Insert(std::vector<Variant>& values, const std::vector<bool>& assigned) {
  std::string names;
  std::string marks;
  std::vector<Variant> params;
  for (size_t i : writable_) {
    if (!assigned[i]) continue;
    names += (names.empty() ? "" : ", ") + Identifier(columns_[i].base_column, dialect_);
    marks += marks.empty() ? "?" : ", ?";
    params.push_back(values[i]);
  }
  std::string sql = "INSERT INTO " + Identifier(table_, dialect_) +
                    (names.empty() ? " DEFAULT VALUES" : " (" + names + ") VALUES (" + marks + ")");
  // Only a column left unassigned can be numbered by the database; the key is looked up
  // before the insert, so nothing runs between the insert and the identity read.
  const bool all_assigned =
      std::all_of(writable_.begin(), writable_.end(), [&](size_t i) { return assigned[i]; });
  static const std::vector<size_t> kNoKey;
  const std::vector<size_t>& key = all_assigned ? kNoKey : Key();
  connection_.Execute(sql, params);
  // A composite key, a key of another type or one the caller assigned leaves values untouched.
  if (key.size() == 1 && !assigned[key[0]] && IsWholeNumber(columns_[key[0]].type)) {
    int64_t id = connection_.LastInsertId();
    // An id of 2147483647 is stored as a 32-bit Variant, 2147483648 as a 64-bit one.
    bool fits =
        id >= std::numeric_limits<int32_t>::min() && id <= std::numeric_limits<int32_t>::max();
    values[key[0]] = fits ? Variant(static_cast<int32_t>(id)) : Variant(id);
  }
}

void RowWriter::Update(const std::vector<Variant>& original, const std::vector<Variant>& values,
                       const std::vector<bool>& changed) {
  std::string set;
  std::vector<Variant> params;
  for (size_t i : writable_) {
    if (!changed[i]) continue;
    set += (set.empty() ? "" : ", ") + Identifier(columns_[i].base_column, dialect_) + " = ?";
    params.push_back(values[i]);
  }
  if (set.empty()) return;
  // Must follow the SET loop, because Where appends to params and placeholders bind in text order.
  // Setting one column to 5 where the key is 7 binds {5, 7}.
  std::string where = Where(original, params);
  RequireOneRow(
      connection_.Execute("UPDATE " + Identifier(table_, dialect_) + " SET " + set + where, params),
      "update");
}

void RowWriter::Delete(const std::vector<Variant>& original) {
  std::vector<Variant> params;
  // DELETE has no values of its own, so params holds just what Where adds.
  std::string where = Where(original, params);
  RequireOneRow(connection_.Execute("DELETE FROM " + Identifier(table_, dialect_) + where, params),
                "delete");
}

}  // namespace pindrel::platform::db
