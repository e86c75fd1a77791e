/*
 * Inserts rows, or updates those whose key already exists, through the database's ON CONFLICT
 * clause. CanUpsert tells whether the dialect and the table's primary key allow that; Upsert does
 * not ask it, so the caller must. Upsert checks the shape of all rows, reduces repeated keys to
 * one row each, then sends the rest in batches with one bound value per placeholder. The key is
 * given as a count, so its columns must come first in `columns` and in each row.
 */
#include "platform/db/upsert.h"

#include <algorithm>
#include <unordered_map>

#include "platform/convert.h"
#include "platform/db/dialect.h"
#include "platform/db/errors.h"

namespace pindrel::platform::db {
namespace {

// Takes copies because it upper-cases and sorts them: {"Id", "Lang"} matches {"LANG", "ID"}.
bool SameColumnSet(std::vector<std::string> a, std::vector<std::string> b) {
  if (a.size() != b.size()) return false;
  for (auto* names : {&a, &b}) {
    for (std::string& name : *names) name = UpperCase(name);
    std::sort(names->begin(), names->end());
  }
  return a == b;
}

// INSERT INTO t (c...) VALUES (?, ...), ... ON CONFLICT (key...) DO UPDATE SET c = excluded.c
std::string UpsertStatement(const std::string& table, const std::vector<std::string>& columns,
                            size_t key_columns, size_t rows, Dialect dialect) {
  std::string names, placeholders = "(", key, updates;
  for (size_t i = 0; i < columns.size(); ++i) {
    const std::string column = Identifier(columns[i], dialect);
    names += (i ? ", " : "") + column;
    placeholders += i ? ", ?" : "?";
    if (i < key_columns) {
      key += (i ? ", " : "") + column;
    } else {
      // The separator depends on `updates` and not on `i`, since the first column after the key
      // never has index 0. Columns id and name with a one-column key give "name = excluded.name".
      updates += (updates.empty() ? "" : ", ") + column + " = excluded." + column;
    }
  }
  placeholders += ")";
  std::string sql = "INSERT INTO " + Identifier(table, dialect) + " (" + names + ") VALUES ";
  for (size_t r = 0; r < rows; ++r) sql += (r ? ", " : "") + placeholders;
  sql += " ON CONFLICT (" + key + ") DO ";
  // When every column belongs to the key there is nothing to set, and an existing row is left as
  // it is.
  sql += updates.empty() ? "NOTHING" : "UPDATE SET " + updates;
  return sql;
}

// The key of a row as one text: each value's kind, length and text, so that distinct keys
// never share a text.
std::string KeyText(const std::vector<Variant>& row, size_t key_columns) {
  std::string text;
  for (size_t i = 0; i < key_columns; ++i) {
    const Variant& value = row[i];
    const std::string part = value.IsBytes()
                                 ? std::string(value.GetBytes().begin(), value.GetBytes().end())
                                 : value.ToTextOrEmpty();
    // The lengths keep neighbouring values apart: "ab", "c" and "a", "bc" join to the same
    // letters, but differ as 2:ab, 1:c and 1:a, 2:bc.
    text += std::to_string(static_cast<int>(value.GetKind())) + ':' + std::to_string(part.size()) +
            ':' + part;
  }
  return text;
}

// The rows with each key once, holding the values of its last occurrence, in the order of the
// keys' first occurrences. PostgreSQL refuses a statement that would write one row twice.
std::vector<const std::vector<Variant>*> LastOccurrences(
    const std::vector<std::vector<Variant>>& rows, size_t key_columns) {
  std::vector<const std::vector<Variant>*> unique;
  std::unordered_map<std::string, size_t> position;
  unique.reserve(rows.size());
  for (const std::vector<Variant>& row : rows) {
    // A new key records the slot its row is about to take. For keys A, B, A the third row finds
    // slot 0 and replaces the first, giving the third row, then the second. The result points into
    // `rows`, which must outlive it.
    auto [it, added] = position.try_emplace(KeyText(row, key_columns), unique.size());
    if (added) {
      unique.push_back(&row);
    } else {
      unique[it->second] = &row;
    }
  }
  return unique;
}

}  // namespace

bool CanUpsert(Connection& connection, const std::string& table,
               const std::vector<std::string>& key) {
  const Dialect dialect = connection.GetDialect();
  if (dialect != Dialect::kSqlite && dialect != Dialect::kPostgres) return false;
  return SameColumnSet(connection.PrimaryKey(table), key);
}

void Upsert(Connection& connection, const std::string& table,
            const std::vector<std::string>& columns, size_t key_columns,
            const std::vector<std::vector<Variant>>& rows) {
  if (key_columns == 0 || key_columns > columns.size()) {
    RaiseDb(dberr::kBadArguments, "An upsert needs a key among its columns");
  }
  // All rows are checked before the first batch runs, so a misshapen one is refused with nothing
  // written. LastOccurrences also relies on each row reaching the key's length.
  for (const std::vector<Variant>& row : rows) {
    if (row.size() != columns.size()) {
      RaiseDb(dberr::kBadArguments, "An upsert row has " + std::to_string(row.size()) +
                                        " values for " + std::to_string(columns.size()) +
                                        " columns");
    }
  }
  const Dialect dialect = connection.GetDialect();
  const std::vector<const std::vector<Variant>*> unique = LastOccurrences(rows, key_columns);
  std::string full_batch;  // the statement of a whole batch, built once
  std::vector<Variant> params;
  for (size_t first = 0; first < unique.size(); first += kUpsertBatchRows) {
    const size_t count = std::min(kUpsertBatchRows, unique.size() - first);
    // A full batch has the same text every time, so it is built once; a shorter last batch gets
    // its own. With batches of 100, 250 rows would run as 100, 100 and 50.
    if (count == kUpsertBatchRows && full_batch.empty()) {
      full_batch = UpsertStatement(table, columns, key_columns, count, dialect);
    }
    params.clear();
    for (size_t r = first; r < first + count; ++r) {
      params.insert(params.end(), unique[r]->begin(), unique[r]->end());
    }
    // Each batch is a separate call and no transaction is opened here; a caller that needs all
    // batches or none must hold one.
    connection.Execute(count == kUpsertBatchRows
                           ? full_batch
                           : UpsertStatement(table, columns, key_columns, count, dialect),
                       params);
  }
}

}  // namespace pindrel::platform::db
