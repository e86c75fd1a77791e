// Writes the rows of a client-side recordset back to its single base table.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/session.h"

namespace pindrel::platform::db {

class RowWriter {
 public:
  // Finds the one table that the columns come from. Raises dberr::kNotSupported when the
  // columns come from no table or from more than one. The table's primary key is looked up
  // when a write first needs it.
  RowWriter(Connection& connection, const std::vector<ColumnInfo>& columns);

  // INSERT of the columns marked in `assigned`. When the table's key is one whole-number
  // column that was not assigned, `values` receives the identity the database gave it (an
  // insert that assigns every column of the table needs no key lookup).
  void Insert(std::vector<Variant>& values, const std::vector<bool>& assigned);

  // UPDATE of the columns marked in `changed`, locating the row by its primary key (or by
  // all original values when the table has none or the recordset lacks a key column).
  // Raises dberr::kRowNotFound when no row matched.
  void Update(const std::vector<Variant>& original, const std::vector<Variant>& values,
              const std::vector<bool>& changed);

  // DELETE of the row located as Update does. Raises dberr::kRowNotFound when none matched.
  void Delete(const std::vector<Variant>& original);

 private:
  // Recordset positions of the key columns; empty: locate rows by all columns.
  const std::vector<size_t>& Key();
  std::string Where(const std::vector<Variant>& original, std::vector<Variant>& params);
  void RequireOneRow(const std::vector<ResultSet>& results, const char* what) const;

  Connection& connection_;
  const std::vector<ColumnInfo>& columns_;
  Dialect dialect_;
  std::string table_;
  std::optional<std::vector<size_t>> key_;  // Key(), once looked up
  std::vector<size_t> writable_;            // positions of the columns of the base table
};

}  // namespace pindrel::platform::db
